// @vitest-environment happy-dom
// The window's screens against the real session controller, with a fake host,
// a fake backend and virtual time.

import '@preact/signals';
import { signal } from '@preact/signals-core';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AgentWindow } from '../agent/agent_window';
import { createWindowModel, type LiveStatus, type WindowModel } from '../agent/window_model';
import { type Agent, DASHBOARD, makeAgent } from './support/agent_harness';
import { envelope, json } from './support/fake_backend';
import { flushAsync } from './support/fake_clock';

const local = (text: string) => new Date(text).toISOString();

interface Rig {
  agent: Agent;
  model: WindowModel;
  newWindow: ReturnType<typeof vi.fn>;
  live: LiveStatus & { isStreaming: ReturnType<typeof signal<boolean>>; liveMessage: ReturnType<typeof signal<string | null>> };
  stopLiveScreen: ReturnType<typeof vi.fn>;
}

let models: WindowModel[] = [];

afterEach(() => {
  cleanup();
  for (const model of models) {
    model.dispose();
    model.controller.dispose();
  }
  models = [];
});

function mount(prepare?: (agent: Agent) => void): Rig {
  const agent = makeAgent();
  agent.host.on('plugin:app|version', () => '1.4.2');
  agent.host.on('plugin:window|close', () => null);
  agent.host.on('plugin:window|minimize', () => null);
  agent.host.on('plugin:opener|open_url', () => null);
  prepare?.(agent);
  const stopLiveScreen = vi.fn();
  const live = { isStreaming: signal(false), liveMessage: signal<string | null>(null), stopLiveScreen };
  const newWindow = vi.fn();
  const model = createWindowModel({
    controller: agent.controller,
    bridge: agent.host.bridge,
    clock: agent.clock,
    live,
    logger: agent.logger,
    newWindow,
    locale: 'en-US',
  });
  models.push(model);
  render(<AgentWindow model={model} />);
  return { agent, model, newWindow, live, stopLiveScreen };
}

async function signIn(rig: Rig): Promise<void> {
  fireEvent.input(screen.getByPlaceholderText('name@company.com'), { target: { value: 'ann@acme.test' } });
  fireEvent.input(screen.getByPlaceholderText('Enter password'), { target: { value: 'secret' } });
  fireEvent.click(screen.getByRole('button', { name: 'Login' }));
  await flushAsync();
  await screen.findByRole('button', { name: 'Clock In' });
}

const dragRegions = (container: ParentNode = document) =>
  [...container.querySelectorAll('[data-drag-region]')].map((el) => el.className);

describe('sign-in screen', () => {
  it('shows the card with the title bar and no profile icon', () => {
    mount();
    expect(screen.getByRole('heading', { name: 'Marivane Agent Login' })).toBeTruthy();
    expect(screen.getByText('Sign in to start secure desktop activity tracking.')).toBeTruthy();
    expect(screen.queryByTitle('Profile')).toBeNull();
    expect(document.querySelector('.brand')?.textContent).toBe(' Marivane');
    // The card and the brand mark sit inside drag regions but opt out of them.
    expect(dragRegions()).toEqual(['brand-name', 'title-right', 'login-area']);
    expect(document.querySelector('.login-card')?.hasAttribute('data-no-drag')).toBe(true);
    expect(document.querySelector('.brand-mark')?.hasAttribute('data-no-drag')).toBe(true);
  });

  it('binds the fields to the state and signs in only with the Login button', async () => {
    const rig = mount();
    const email = screen.getByPlaceholderText('name@company.com') as HTMLInputElement;
    const password = screen.getByPlaceholderText('Enter password') as HTMLInputElement;
    expect(email.type).toBe('email');
    expect(password.type).toBe('password');
    fireEvent.input(email, { target: { value: 'ann@acme.test' } });
    fireEvent.input(password, { target: { value: 'secret' } });
    expect(rig.agent.state.email.value).toBe('ann@acme.test');
    expect(rig.agent.state.password.value).toBe('secret');

    for (const field of [email, password]) {
      fireEvent.keyDown(field, { key: 'Enter', code: 'Enter' });
      fireEvent.keyPress(field, { key: 'Enter', code: 'Enter', charCode: 13 });
    }
    await flushAsync();
    expect(document.querySelector('form')).toBeNull();
    expect(rig.agent.backend.to('POST', '/api/agent/auth/login')).toHaveLength(0);

    fireEvent.click(screen.getByRole('button', { name: 'Login' }));
    await flushAsync();
    const logins = rig.agent.backend.to('POST', '/api/agent/auth/login');
    expect(logins).toHaveLength(1);
    expect(logins[0]?.body).toMatchObject({ email: 'ann@acme.test', password: 'secret' });
    expect(await screen.findByRole('button', { name: 'Clock In' })).toBeTruthy();
  });

  it('reads "Logging in..." and ignores clicks while a sign-in is in flight', async () => {
    let answer!: (response: Response) => void;
    const rig = mount((agent) =>
      agent.backend.on('POST /api/agent/auth/login', () => new Promise<Response>((resolve) => (answer = resolve))),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Login' }));
    const busy = (await screen.findByRole('button', { name: 'Logging in...' })) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy);
    await flushAsync();
    expect(rig.agent.backend.to('POST', '/api/agent/auth/login')).toHaveLength(1);

    answer(new Response(JSON.stringify({ success: false, data: null, message: 'Invalid credentials' }), { status: 401 }));
    const again = (await screen.findByRole('button', { name: 'Login' })) as HTMLButtonElement;
    expect(again.disabled).toBe(false);
    const error = screen.getByText('Invalid credentials');
    expect(error.className).toBe('sync-message');
  });

  it('opens the sign-up page through the host, else in a new browser window', async () => {
    const rig = mount();
    fireEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    await flushAsync();
    expect(rig.agent.host.callsOf('plugin:opener|open_url')).toEqual([{ url: `${DASHBOARD}/signup` }]);
    expect(rig.newWindow).not.toHaveBeenCalled();

    rig.agent.host.fail('plugin:opener|open_url', 'Not allowed to open url');
    fireEvent.click(screen.getByRole('button', { name: 'Create Account' }));
    await flushAsync();
    expect(rig.newWindow).toHaveBeenCalledWith(`${DASHBOARD}/signup`);
  });
});

describe('title bar', () => {
  it('closes and minimises through the host; the size dot does nothing', async () => {
    const rig = mount();
    fireEvent.click(screen.getByRole('button', { name: 'Close window' }));
    fireEvent.click(screen.getByRole('button', { name: 'Minimize window' }));
    const size = screen.getByRole('button', { name: 'Window size locked' }) as HTMLButtonElement;
    expect(size.disabled).toBe(true);
    fireEvent.click(size);
    await flushAsync();
    const windowCalls = rig.agent.host.calls.filter((c) => c.cmd.startsWith('plugin:window|')).map((c) => c.cmd);
    expect(windowCalls).toEqual(['plugin:window|close', 'plugin:window|minimize']);
    expect([...document.querySelectorAll('.control-dot')].map((el) => el.className)).toEqual([
      'control-dot red',
      'control-dot yellow',
      'control-dot green',
    ]);
  });

  it('shows initials of the name, or PM without one, and only the brand text drags on the main screen', async () => {
    const rig = mount();
    await signIn(rig);
    expect(screen.getByTitle('Profile').textContent).toBe('AN');
    expect(dragRegions()).toEqual(['brand-name']);
    rig.agent.state.fullName.value = '';
    await waitFor(() => expect(screen.getByTitle('Profile').textContent).toBe('PM'));
  });
});

describe('main screen', () => {
  it('runs the timer, shows the start and toggles the clock button', async () => {
    const rig = mount();
    await signIn(rig);
    expect(screen.getByText('Tue, Dec 15, 2026')).toBeTruthy();
    expect(document.querySelector('.timer')?.textContent).toBe('00:00:00 h');
    expect(document.querySelector('.start-label')?.textContent).toBe('Started at --:--');

    fireEvent.click(screen.getByRole('button', { name: 'Clock In' }));
    await flushAsync();
    const clockOut = await screen.findByRole('button', { name: 'Clock Out' });
    expect(clockOut.className).toBe('clock-btn clock-out');
    expect(document.querySelector('.start-label')?.textContent).toMatch(/^Started at 11:30\sAM$/);
    await rig.agent.clock.advance(65_000);
    await waitFor(() => expect(document.querySelector('.timer')?.textContent).toBe('00:01:05 h'));
    // The clock button is disabled while a clock action runs.
    rig.agent.state.isClockActionBusy.value = true;
    await waitFor(() => expect((screen.getByRole('button', { name: 'Clock Out' }) as HTMLButtonElement).disabled).toBe(true));
  });

  it('lists today and the session rows, with a header only on the first row', async () => {
    const rig = mount((agent) =>
      agent.backend.on('GET /api/web/dashboard/analytics', () =>
        envelope({
          workSeconds: 9000,
          activeSeconds: 3725,
          productivityPercent: 41,
          totalMouseMoves: 12345,
          totalKeyPresses: 1200,
          sessions: [
            { clockInAt: local('2026-12-15T08:00:00'), clockOutAt: local('2026-12-15T09:00:00') },
            { clockInAt: local('2026-12-15T09:30:00'), clockOutAt: local('2026-12-15T10:00:00') },
            { clockInAt: local('2026-12-15T11:00:00'), clockOutAt: null },
          ],
        }),
      ),
    );
    await signIn(rig);
    await rig.agent.controller.refreshAnalytics();
    await waitFor(() => expect(document.querySelectorAll('.session-block')).toHaveLength(4));
    const blocks = [...document.querySelectorAll('.session-block')];
    const headers = blocks.map((b) => b.querySelector('.session-header')?.textContent ?? null);
    expect(headers).toEqual(['Today02:30:00 h', 'Today01:00:00 h', null, null]);
    const cells = (block: Element) => [...block.querySelectorAll('.session-cell')].map((c) => c.textContent);
    expect(blocks.slice(1).map(cells)).toEqual([
      ['Clock In08:00', 'Clock Out09:00', '01:00:00 h'],
      ['Clock In09:30', 'Clock Out10:00', '00:30:00 h'],
      ['Clock In11:00', 'Clock Out--:--', '00:30:00 h'],
    ]);
    expect(cells(blocks[0]!)).toEqual([
      'Active Time01:02:05 h',
      'Productivity41%',
      '',
      'Mouse Activity12,345 moves',
      'Keyboard Activity1,200 keys',
      '',
    ]);
  });

  it('syncs on the sync button, shows the new last sync and keeps the diagnostic lines hidden', async () => {
    const rig = mount();
    await signIn(rig);
    fireEvent.click(screen.getByRole('button', { name: 'Clock In' }));
    await screen.findByRole('button', { name: 'Clock Out' });
    expect(document.querySelector('.last-sync-value')?.textContent).toBe('Never');
    rig.agent.host.counts = { mouse_moves: 7, key_presses: 3 };
    fireEvent.click(screen.getByRole('button', { name: 'Sync now' }));
    await flushAsync();
    await waitFor(() => expect(document.querySelector('.last-sync-value')?.textContent).not.toBe('Never'));
    expect(rig.agent.backend.to('POST', '/api/agent/activity').at(-1)?.body).toMatchObject({ mouseMoves: 7, keyPresses: 3 });
    const lines = [...document.querySelectorAll('.debug-telemetry')].map((el) => el.textContent);
    expect(lines[0]).toBe('Last sent: mouse 7 | keys 3 | source global');
    expect(lines.slice(1)).toEqual([expect.stringMatching(/^Loc: IP \| 35\.6800, 139\.6900$/)]);
  });

  it('shows the status line under the clock button', async () => {
    const rig = mount();
    await signIn(rig);
    rig.agent.state.syncMessage.value = 'Backend sync failed. Tracking continues locally.';
    const line = await screen.findByText('Backend sync failed. Tracking continues locally.');
    expect(line.className).toBe('sync-message');
  });

  it('opens the dashboard through the host', async () => {
    const rig = mount();
    await signIn(rig);
    fireEvent.click(screen.getByRole('button', { name: 'Open Dashboard' }));
    await flushAsync();
    expect(rig.agent.host.callsOf('plugin:opener|open_url')).toEqual([{ url: DASHBOARD }]);
  });

  it('replaces the live message with the indicator while streaming; Stop ends the view', async () => {
    const rig = mount();
    await signIn(rig);
    rig.live.liveMessage.value = 'Live view requested.';
    expect((await screen.findByText('Live view requested.')).className).toBe('sync-message');
    expect(document.querySelector('.live-stream-indicator')).toBeNull();

    rig.live.isStreaming.value = true;
    await waitFor(() => expect(document.querySelector('.live-stream-indicator')).not.toBeNull());
    expect(screen.queryByText('Live view requested.')).toBeNull();
    expect(screen.getByText('Live screen streaming active')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(rig.stopLiveScreen).toHaveBeenCalledWith('ended');

    rig.live.isStreaming.value = false;
    await screen.findByText('Live view requested.');
  });
});

describe('profile sidebar', () => {
  it('shows the profile, company and version, and closes by overlay or ×', async () => {
    const rig = mount();
    await signIn(rig);
    expect(document.querySelector('.profile-sidebar')).toBeNull();
    fireEvent.click(screen.getByTitle('Profile'));
    const sidebar = await screen.findByRole('dialog', { name: 'Account' });
    expect(sidebar.querySelector('.profile-avatar')?.textContent).toBe('AN');
    expect(sidebar.querySelector('.profile-name')?.textContent).toBe('Ann Lee');
    expect(sidebar.querySelector('.profile-email')?.textContent).toBe('ann@acme.test');
    expect(sidebar.querySelector('.company-row')?.textContent).toBe('Acme✓');
    expect(sidebar.querySelector('.sidebar-tab.active')?.textContent).toBe('Profile');
    expect(sidebar.querySelector('.version-label')?.textContent).toBe('Version: 1.4.2');

    fireEvent.click(document.querySelector('.profile-overlay')!);
    await waitFor(() => expect(document.querySelector('.profile-sidebar')).toBeNull());
    fireEvent.click(screen.getByTitle('Profile'));
    fireEvent.click(await screen.findByRole('button', { name: 'Close' }));
    await waitFor(() => expect(document.querySelector('.profile-sidebar')).toBeNull());
  });

  it('falls back to User, Company, PM and version 0.1.0', async () => {
    const rig = mount((agent) => {
      agent.host.fail('plugin:app|version');
      agent.backend.on('POST /api/agent/auth/login', () => envelope({ token: 'tok-1', user: { id: 'u-1', fullName: '' } }));
    });
    await signIn(rig);
    await rig.model.versionRead;
    fireEvent.click(screen.getByTitle('Profile'));
    const sidebar = await screen.findByRole('dialog', { name: 'Account' });
    expect(sidebar.querySelector('.profile-avatar')?.textContent).toBe('PM');
    expect(sidebar.querySelector('.profile-name')?.textContent).toBe('User');
    expect(sidebar.querySelector('.company-name')?.textContent).toBe('Company');
    expect(sidebar.querySelector('.version-label')?.textContent).toBe('Version: 0.1.0');
  });

  it('signs out: the sidebar closes, the sign-in screen returns with the e-mail kept', async () => {
    const rig = mount();
    await signIn(rig);
    fireEvent.click(screen.getByTitle('Profile'));
    fireEvent.click(await screen.findByRole('button', { name: 'Sign out' }));
    await flushAsync();
    await screen.findByRole('button', { name: 'Login' });
    expect(rig.model.isProfileOpen.value).toBe(false);
    expect(rig.agent.host.token).toBeNull();
    expect((screen.getByPlaceholderText('name@company.com') as HTMLInputElement).value).toBe('ann@acme.test');
    expect((screen.getByPlaceholderText('Enter password') as HTMLInputElement).value).toBe('');

    // Signing in again starts with the sidebar closed.
    await signIn(rig);
    expect(document.querySelector('.profile-sidebar')).toBeNull();
  });

  it('closes when the session ends elsewhere', async () => {
    const rig = mount();
    await signIn(rig);
    fireEvent.click(screen.getByTitle('Profile'));
    await screen.findByRole('dialog', { name: 'Account' });
    await rig.agent.controller.signOut();
    expect(rig.model.isProfileOpen.value).toBe(false);
  });
});

describe('keyboard focus', () => {
  const focused = () => document.activeElement as HTMLElement | null;
  const press = (key: string, shiftKey = false) =>
    fireEvent.keyDown(focused() ?? document.body, { key, code: key, shiftKey });
  const clockButton = () => document.querySelector<HTMLButtonElement>('.timer-panel .clock-btn')!;
  const profileButton = () => screen.getByTitle('Profile');
  // Effects (where focus moves) run after the next frame: Preact waits 35 ms at most.
  const settle = async () => {
    await flushAsync();
    await new Promise((resolve) => setTimeout(resolve, 150));
  };

  it('starts in the e-mail field, goes to the password after a refusal and announces it', async () => {
    const rig = mount((agent) =>
      agent.backend.on('POST /api/agent/auth/login', () => json(401, { success: false, message: 'Invalid email or password' })),
    );
    const email = screen.getByPlaceholderText('name@company.com');
    const password = screen.getByPlaceholderText('Enter password');
    expect(focused()).toBe(email);
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe('');

    fireEvent.click(screen.getByRole('button', { name: 'Login' }));
    await settle();
    expect(alert.textContent).toBe('Invalid email or password');
    expect(focused()).toBe(password);

    // A second refusal with the same text moves focus again (the user may have left the field).
    email.focus();
    fireEvent.click(screen.getByRole('button', { name: 'Login' }));
    await settle();
    expect(focused()).toBe(password);

    rig.agent.backend.on('POST /api/agent/auth/login', () =>
      envelope({ token: 'tok-1', user: { id: 'u-1', fullName: 'Ann Lee' }, organization: { name: 'Acme' } }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Login' }));
    await screen.findByRole('button', { name: 'Clock In' });
    await settle();
    expect(focused()).toBe(clockButton());
  });

  it('gives focus back to the clock button after each clock action, unless the user moved on', async () => {
    const rig = mount();
    await signIn(rig);
    for (const next of ['Clock Out', 'Clock In']) {
      clockButton().focus();
      fireEvent.click(clockButton());
      await screen.findByRole('button', { name: next });
      await settle();
      expect(focused()).toBe(clockButton());
    }
    // Focus lost to the page while the button was disabled: placed on it again.
    fireEvent.click(clockButton());
    clockButton().blur();
    await screen.findByRole('button', { name: 'Clock Out' });
    await settle();
    expect(focused()).toBe(clockButton());
    // Focus the user put elsewhere meanwhile stays there.
    clockButton().focus();
    fireEvent.click(clockButton());
    const sync = screen.getByRole('button', { name: 'Sync now' });
    sync.focus();
    await screen.findByRole('button', { name: 'Clock In' });
    await settle();
    expect(focused()).toBe(sync);
  });

  it('announces the status line politely', async () => {
    const rig = mount();
    await signIn(rig);
    const status = document.querySelector('.timer-panel .status-lines')!;
    expect(status.getAttribute('role')).toBe('status');
    rig.agent.state.syncMessage.value = 'Sync failed';
    await waitFor(() => expect(status.textContent).toBe('Sync failed'));
  });

  it('names the profile icon by its letters and the word Profile', async () => {
    await signIn(mount());
    expect(screen.getByRole('button', { name: 'AN Profile' })).toBe(profileButton());
    expect(profileButton().getAttribute('aria-expanded')).toBe('false');
  });

  describe.each([
    ['Escape', () => press('Escape')],
    ['the × button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['the overlay', () => fireEvent.click(document.querySelector('.profile-overlay')!)],
  ])('the sidebar closed by %s', (_how, close) => {
    it('is a modal dialog that keeps Tab inside and returns focus to Profile', async () => {
      const rig = mount();
      await signIn(rig);
      profileButton().focus();
      fireEvent.click(profileButton());
      const dialog = await screen.findByRole('dialog', { name: 'Account' });
      expect(dialog.getAttribute('aria-modal')).toBe('true');
      expect(document.querySelector('.window-content')?.hasAttribute('inert')).toBe(true);
      const closeButton = screen.getByRole('button', { name: 'Close' });
      const signOut = screen.getByRole('button', { name: 'Sign out' });
      expect(focused()).toBe(closeButton);

      // Past either end Tab wraps; from outside the panel it enters at the matching end.
      press('Tab', true);
      expect(focused()).toBe(signOut);
      press('Tab');
      expect(focused()).toBe(closeButton);
      clockButton().focus();
      press('Tab');
      expect(focused()).toBe(closeButton);
      document.body.focus();
      press('Tab', true);
      expect(focused()).toBe(signOut);

      close();
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      expect(rig.model.isProfileOpen.value).toBe(false);
      expect(document.querySelector('.window-content')?.hasAttribute('inert')).toBe(false);
      expect(focused()).toBe(profileButton());
      // Closed, the keys are the page's again.
      press('Escape');
      press('Tab');
      expect(focused()).toBe(profileButton());
    });
  });

  it('puts focus in the e-mail field after signing out from the sidebar', async () => {
    const rig = mount();
    await signIn(rig);
    fireEvent.click(profileButton());
    fireEvent.click(await screen.findByRole('button', { name: 'Sign out' }));
    await settle();
    await screen.findByRole('heading', { name: 'Marivane Agent Login' });
    expect(focused()).toBe(screen.getByPlaceholderText('name@company.com'));
    expect(rig.agent.state.isAuthenticated.value).toBe(false);
  });
});
