# Sourced by the install tests: reads the running feed fixture's address and key and puts the
# feed in its normal mode.
#   `feed` (the fixture folder) must be set; gives `url`, `pubkey`, `fail` and `field`.
fail() { echo "FAIL: $*"; exit 1; }
field() { node -e "process.stdout.write(String(require('$feed/info.json').$1))"; }
url=$(field url) pubkey=$(field pubkey) dev_secret=$(field devSecret)
node -e "fetch('$url/__dev/feed-mode', {method: 'POST', headers: {'Content-Type': 'application/json', 'X-Dev-Secret': '$dev_secret'},
  body: JSON.stringify({mode: 'normal'})}).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))" \
  || fail "cannot set the feed to normal"
