// Announces the video's maximum bit rate in the offer, right under each "m=video" line:
// b=AS in kbit/s (RFC 4566) and b=TIAS in bit/s (RFC 3890).

export function addBandwidthLines(sdp: string, bitrate: number): string {
  const kbps = Math.floor(bitrate / 1000);
  const lines: string[] = [];
  for (const line of sdp.split('\r\n')) {
    lines.push(line);
    if (line.startsWith('m=video')) lines.push(`b=AS:${kbps}`, `b=TIAS:${bitrate}`);
  }
  return lines.join('\r\n');
}
