import { describe, expect, it } from 'vitest';
import {
  LOG_SCREENSHOT_FAILED,
  LOG_SCREENSHOT_REJECTED,
  LOG_SCREENSHOT_UPLOADED,
  LOG_SCREENSHOT_WINDOW_FAILED,
} from '../agent/texts';
import { type Agent, makeAgent } from './support/agent_harness';
import { json, networkError } from './support/fake_backend';
import { flushAsync } from './support/fake_clock';

async function signedIn(): Promise<Agent> {
  const agent = makeAgent();
  agent.host.token = 'tok-1';
  await agent.controller.restoreSession();
  await flushAsync();
  return agent;
}

async function formParts(form: FormData) {
  const parts: Array<[string, string | { name: string; type: string; bytes: number[] }]> = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === 'string') parts.push([name, value]);
    else parts.push([name, { name: value.name, type: value.type, bytes: [...new Uint8Array(await value.arrayBuffer())] }]);
  }
  return parts;
}

describe('captureAndUploadScreenshot', () => {
  it('uploads the form in its order with the upload header set', async () => {
    const agent = await signedIn();
    agent.host.window = { app_name: 'Chromium', window_title: 'Docs | Chromium', process_path: '', browser_url: 'https://www.Example.org/docs' };
    await agent.controller.captureAndUploadScreenshot({ sessionId: 'srv-5', force: true });

    const [upload] = agent.backend.to('POST', '/api/agent/screenshots');
    expect(upload?.headers).toEqual({ authorization: 'Bearer tok-1' });
    expect(await formParts(upload?.body as FormData)).toEqual([
      ['sessionId', 'srv-5'],
      ['capturedAt', new Date(agent.clock.now()).toISOString()],
      ['activeApplication', 'Chromium'],
      ['windowTitle', 'Docs | Chromium'],
      ['projectName', 'Default Project'],
      ['domain', 'example.org'],
      ['url', 'https://www.Example.org/docs'],
      ['screenshot', { name: 'screenshot.png', type: 'image/png', bytes: agent.host.screenshot }],
    ]);
    expect(agent.logger.lines).toEqual([{ level: 'info', text: LOG_SCREENSHOT_UPLOADED, detail: 'shot-1' }]);
  });

  it('keeps an empty title part and leaves out domain and url when none is found', async () => {
    const agent = await signedIn();
    agent.host.window = { app_name: '', window_title: '', process_path: '', browser_url: null };
    await agent.controller.captureAndUploadScreenshot({ sessionId: 'srv-5', force: true });
    const parts = await formParts(agent.backend.to('POST', '/api/agent/screenshots')[0]?.body as FormData);
    expect(parts.map(([name]) => name)).toEqual(['sessionId', 'capturedAt', 'activeApplication', 'windowTitle', 'projectName', 'screenshot']);
    expect(parts[2]).toEqual(['activeApplication', 'Unknown']);
    expect(parts[3]).toEqual(['windowTitle', '']);
  });

  it.each([
    ['clocked out without force', {}],
    ['clocked out with an id but without force', { sessionId: 'srv-5' }],
    ['forced without any session id', { force: true }],
  ])('sends nothing when %s', async (_name, options) => {
    const agent = await signedIn();
    await agent.controller.captureAndUploadScreenshot(options);
    expect(agent.host.callsOf('capture_screenshot')).toEqual([]);
    expect(agent.backend.to('POST', '/api/agent/screenshots')).toEqual([]);
  });

  it('sends nothing while signed out, even when forced', async () => {
    const agent = makeAgent();
    await agent.controller.captureAndUploadScreenshot({ sessionId: 'srv-5', force: true });
    expect(agent.host.calls).toEqual([]);
  });

  it('describes the screenshot with the last window read when the host cannot read it', async () => {
    const agent = await signedIn();
    agent.host.fail('get_active_window_info', 'no display');
    await agent.controller.captureAndUploadScreenshot({ sessionId: 'srv-5', force: true });
    const parts = await formParts(agent.backend.to('POST', '/api/agent/screenshots')[0]?.body as FormData);
    expect(parts[2]).toEqual(['activeApplication', 'Unknown']);
    expect(agent.logger.lines[0]).toEqual({ level: 'error', text: LOG_SCREENSHOT_WINDOW_FAILED, detail: 'no display' });
  });

  it.each<[string, (agent: Agent) => void, string, unknown]>([
    ['the capture fails', (a) => a.host.fail('capture_screenshot', 'Failed to capture: no new frame'), LOG_SCREENSHOT_FAILED, 'Failed to capture: no new frame'],
    ['the upload is rejected', (a) => a.backend.on('POST /api/agent/screenshots', () => new Response('{}', { status: 413, statusText: 'Payload Too Large' })), LOG_SCREENSHOT_REJECTED, 'Payload Too Large'],
    ['the exchange fails', (a) => a.backend.on('POST /api/agent/screenshots', networkError), LOG_SCREENSHOT_FAILED, expect.any(TypeError)],
    ['the answer is not JSON', (a) => a.backend.on('POST /api/agent/screenshots', () => new Response('ok', { status: 201 })), LOG_SCREENSHOT_FAILED, expect.any(SyntaxError)],
  ])('logs once when %s and changes nothing else', async (_name, arrange, text, detail) => {
    const agent = await signedIn();
    arrange(agent);
    const before = agent.state.syncMessage.value;
    await agent.controller.captureAndUploadScreenshot({ sessionId: 'srv-5', force: true });
    expect(agent.logger.lines).toEqual([{ level: 'error', text, detail }]);
    expect(agent.state.syncMessage.value).toBe(before);
  });

  it('logs nothing more when the backend answers 2xx without success', async () => {
    const agent = await signedIn();
    agent.backend.on('POST /api/agent/screenshots', () => json(200, { success: false, data: null }));
    await agent.controller.captureAndUploadScreenshot({ sessionId: 'srv-5', force: true });
    expect(agent.logger.lines).toEqual([]);
  });
});
