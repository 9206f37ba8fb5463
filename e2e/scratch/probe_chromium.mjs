// Scratch: what Debian chromium's own screen capture hands its encoder: frame format and colour space,
// and the Y/U/V of known colours on the screen.
import http from 'node:http';
import puppeteer from 'puppeteer-core';
import { launchDesktop, VIEWER_FLAGS } from '../lib/live_view_setup.mjs';
const desktop = await launchDesktop({ size: [1920, 1080] });
await desktop.page.evaluate(() => {
  document.body.innerHTML = '';
  const bars = [[255,0,0],[0,255,0],[0,0,255],[255,255,255],[0,0,0],[128,64,200]];
  bars.forEach(([r,g,b], i) => { const d = document.createElement('div'); d.style.cssText = `position:fixed;left:${i*320}px;top:0;width:320px;height:1080px;background:rgb(${r},${g},${b})`; document.body.appendChild(d); });
});
const server = http.createServer((q, s) => s.writeHead(200, {'content-type':'text/html'}).end('<title>s</title>'));
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: false, defaultViewport: null,
  args: [...VIEWER_FLAGS.filter((f) => f !== '--use-fake-ui-for-media-stream'), '--ozone-platform=x11', '--auto-select-desktop-capture-source=Entire screen', '--window-position=1560,1000', '--window-size=320,240'] });
const [page] = await browser.pages();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
const out = await page.evaluate(async () => {
  const stream = await navigator.mediaDevices.getDisplayMedia({ video: { width: { max: 1280 }, height: { max: 720 } } });
  const track = stream.getVideoTracks()[0];
  const reader = new MediaStreamTrackProcessor({ track }).readable.getReader();
  let frame;
  for (let i = 0; i < 5; i++) { frame = (await reader.read()).value; if (i < 4) frame.close(); }
  const info = { format: frame.format, coded: [frame.codedWidth, frame.codedHeight], colorSpace: frame.colorSpace.toJSON() };
  try {
    const size = frame.allocationSize();
    const buf = new Uint8Array(size);
    const layout = await frame.copyTo(buf);
    info.layout = layout;
    const w = frame.codedWidth, h = frame.codedHeight;
    info.samples = [0,1,2,3,4,5].map((i) => { const x = Math.round((i*320+160)*w/1920), y = Math.round(h/2);
      if (frame.format === 'I420') return [buf[layout[0].offset + y*layout[0].stride + x], buf[layout[1].offset + (y>>1)*layout[1].stride + (x>>1)], buf[layout[2].offset + (y>>1)*layout[2].stride + (x>>1)]];
      if (frame.format === 'NV12') return [buf[layout[0].offset + y*layout[0].stride + x], buf[layout[1].offset + (y>>1)*layout[1].stride + (x>>1)*2], buf[layout[1].offset + (y>>1)*layout[1].stride + (x>>1)*2+1]];
      return [...buf.subarray(layout[0].offset + y*layout[0].stride + x*4, layout[0].offset + y*layout[0].stride + x*4 + 4)]; });
  } catch (e) { info.copyError = String(e); }
  frame.close();
  return info;
});
console.log(JSON.stringify(out));
await browser.close(); await desktop.browser.close(); server.close();
