// What live-view runs share: Debian's chromium, the engine switches that let WebRTC use
// loopback, the headless viewer's switches, and a desktop-like screen shown full-screen on the
// current DISPLAY (windows of text, a terminal that scrolls a line a second, a clock).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { agentTestBinary } from './paths.mjs';
import { missingLoopbackNamespace } from './loopback_namespace.mjs';

export const CHROMIUM = '/usr/bin/chromium';

/** Why a live-view run cannot happen here (no display, viewer, agent build or namespace), or null. */
export function missingLiveViewPrerequisite() {
  if (!process.env.DISPLAY) return 'no DISPLAY (scripts/test provides an Xvfb session)';
  if (!fs.existsSync(CHROMIUM)) return `${CHROMIUM} is not installed`;
  try {
    agentTestBinary();
  } catch (e) {
    return e.message;
  }
  return missingLoopbackNamespace();
}

export const AGENT_WEBRTC_FLAGS = '--allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns';
export const VIEWER_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--allow-loopback-in-peer-connection', '--use-fake-ui-for-media-stream', '--disable-features=WebRtcHideLocalIpsWithMdns',
];

export const DESKTOP_PAGE = `<!doctype html><html><head><style>
body{margin:0;width:100vw;height:100vh;background:#3a6ea5;font:13px monospace;overflow:hidden}
.win{position:absolute;background:#fff;border:1px solid #333;box-shadow:2px 2px 8px #0006}
.bar{background:#1e3a8a;color:#fff;padding:4px 8px;font:bold 13px sans-serif}
pre{margin:0;padding:6px;white-space:pre;overflow:hidden}
#task{position:absolute;bottom:0;left:0;right:0;height:36px;background:#111827;color:#e5e7eb;font:14px sans-serif;display:flex;align-items:center;justify-content:flex-end;padding:0 12px}
</style></head><body>
<div class="win" style="left:420px;top:30px;width:760px;height:640px"><div class="bar">editor - report.ts</div><pre id="code"></pre></div>
<div class="win" style="left:1200px;top:60px;width:680px;height:420px"><div class="bar">terminal</div><pre id="term" style="background:#0b1020;color:#a7f3d0;height:390px"></pre></div>
<div class="win" style="left:420px;top:700px;width:1400px;height:320px"><div class="bar">mail</div><pre id="mail"></pre></div>
<div id="task"><span id="clock"></span></div>
<script>
const words='the quick brown fox jumps over lazy dog report invoice meeting schedule budget update review deploy'.split(' ');
let seed=1;const rnd=()=>(seed=(seed*16807)%2147483647)/2147483647;
const line=(n)=>Array.from({length:n},()=>words[Math.floor(rnd()*words.length)]).join(' ');
document.getElementById('code').textContent=Array.from({length:44},(_,i)=>String(i+1).padStart(3)+'  const '+words[i%words.length]+'_'+i+' = '+line(6)+';').join('\\n');
document.getElementById('mail').textContent=Array.from({length:20},(_,i)=>String(9+i%9).padStart(2,'0')+':'+String(i*7%60).padStart(2,'0')+'  '+line(3).padEnd(32)+' '+line(9)).join('\\n');
const term=[];let n=0;
setInterval(()=>{term.push('['+String(++n).padStart(5)+'] '+line(9));if(term.length>26)term.shift();document.getElementById('term').textContent=term.join('\\n');},1000);
setInterval(()=>{document.getElementById('clock').textContent=new Date().toISOString().slice(11,19);},1000);
</script></body></html>`;

/**
 * Chromium in kiosk mode on the current DISPLAY showing DESKTOP_PAGE, without the automation
 * notice bar; `size` ([width, height]) makes the window cover that much of the screen, else the
 * engine picks its size. Resolves with { browser, page }.
 */
export async function launchDesktop({ size } = {}) {
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: false,
    defaultViewport: null,
    ignoreDefaultArgs: ['--enable-automation'],
    args: ['--no-sandbox', '--ozone-platform=x11', '--kiosk', '--window-position=0,0', '--no-first-run', '--disable-gpu',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ...(size ? [`--window-size=${size[0]},${size[1]}`] : []),
      `--user-data-dir=${fs.mkdtempSync(path.join(os.tmpdir(), 'marivane-e2e-desktop-'))}`],
  });
  const [page] = await browser.pages();
  await page.setContent(DESKTOP_PAGE);
  return { browser, page };
}
