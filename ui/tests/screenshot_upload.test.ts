import { describe, expect, it } from 'vitest';
import { LOG_RECORD_SET_ASIDE, LOG_SCREENSHOT_FAILED, LOG_SCREENSHOT_RECORDED, LOG_SCREENSHOT_WINDOW_FAILED } from '../agent/texts';
import { type Agent, makeAgent } from './support/agent_harness';
import { networkError } from './support/fake_backend';
import { flushAsync } from './support/fake_clock';

async function signedIn(): Promise<Agent> {
  const agent = makeAgent();
  agent.host.token = 'tok-1';
  await agent.controller.restoreSession();
  await flushAsync();
  return agent;
}

/** Takes one screenshot and lets the delivery it starts run. */
async function shoot(agent: Agent, options: Parameters<Agent['controller']['captureAndUploadScreenshot']>[0]): Promise<void> {
  await agent.controller.captureAndUploadScreenshot(options);
  await flushAsync();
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
    await shoot(agent, { sessionId: 'srv-5', force: true });

    const [upload] = agent.backend.to('POST', '/api/agent/screenshots');
    expect(upload?.headers).toEqual({ authorization: 'Bearer tok-1', 'idempotency-key': expect.any(String) });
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
    expect(agent.logger.lines).toEqual([{ level: 'info', text: LOG_SCREENSHOT_RECORDED, detail: 1 }]);
    // The image went to the host's outbox, not through the page; the page read it back for the upload.
    expect(agent.host.callsOf('outbox_add_screenshot')).toHaveLength(1);
    expect(agent.host.callsOf('outbox_screenshot_bytes')).toEqual([{ id: 1 }]);
    expect(await agent.host.outbox.summary('u-1')).toMatchObject({ waiting: 0 });
  });

  it('keeps an empty title part and leaves out domain and url when none is found', async () => {
    const agent = await signedIn();
    agent.host.window = { app_name: '', window_title: '', process_path: '', browser_url: null };
    await shoot(agent, { sessionId: 'srv-5', force: true });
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
    await shoot(agent, { sessionId: 'srv-5', force: true });
    expect(agent.host.calls).toEqual([]);
  });

  it('describes the screenshot with the last window read when the host cannot read it', async () => {
    const agent = await signedIn();
    agent.host.fail('get_active_window_info', 'no display');
    await shoot(agent, { sessionId: 'srv-5', force: true });
    const parts = await formParts(agent.backend.to('POST', '/api/agent/screenshots')[0]?.body as FormData);
    expect(parts[2]).toEqual(['activeApplication', 'Unknown']);
    expect(agent.logger.lines[0]).toEqual({ level: 'error', text: LOG_SCREENSHOT_WINDOW_FAILED, detail: 'no display' });
  });

  it('keeps nothing and logs once when the capture fails', async () => {
    const agent = await signedIn();
    agent.host.fail('capture_screenshot', 'Failed to capture: no new frame');
    await shoot(agent, { sessionId: 'srv-5', force: true });
    expect(agent.logger.lines).toEqual([{ level: 'error', text: LOG_SCREENSHOT_FAILED, detail: 'Failed to capture: no new frame' }]);
    expect(await agent.host.outbox.summary('u-1')).toMatchObject({ waiting: 0, screenshot_bytes: 0 });
  });

  it.each<[string, Response | (() => never), { waiting: number; set_aside: number }]>([
    ['a 413 sets it aside', new Response('{"message":"too large"}', { status: 413 }), { waiting: 0, set_aside: 1 }],
    ['a failed exchange keeps it', networkError as () => never, { waiting: 1, set_aside: 0 }],
    ['a 201 that is not JSON delivers it', new Response('ok', { status: 201 }), { waiting: 0, set_aside: 0 }],
  ])('%s', async (_name, reply, summary) => {
    const agent = await signedIn();
    agent.backend.on('POST /api/agent/screenshots', () => (reply instanceof Response ? reply : reply()));
    await shoot(agent, { sessionId: 'srv-5', force: true });
    expect(await agent.host.outbox.summary('u-1')).toMatchObject(summary);
    expect(agent.logger.texts('warn').filter((t) => t === LOG_RECORD_SET_ASIDE)).toHaveLength(summary.set_aside);
  });
});
