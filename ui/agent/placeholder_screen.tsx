// Interim screens: a sign-in form and the clock button, enough to drive the
// agent until the full window replaces them.

import type { SessionController } from './session_controller';
import { formatDuration } from './duration_format';

export function PlaceholderScreen({ controller }: { controller: SessionController }) {
  const { state } = controller;
  const signedIn = state.isAuthenticated.value && state.authToken.value !== null;

  if (!signedIn) {
    return (
      <main class="placeholder">
        <h1 data-drag-region>Marivane Agent Login</h1>
        <label>
          Email
          <input
            type="email"
            placeholder="name@company.com"
            value={state.email.value}
            onInput={(e) => (state.email.value = e.currentTarget.value)}
          />
        </label>
        <label>
          Password
          <input
            type="password"
            placeholder="Enter password"
            value={state.password.value}
            onInput={(e) => (state.password.value = e.currentTarget.value)}
          />
        </label>
        <button
          type="button"
          class="clock-btn clock-in"
          disabled={state.isLoggingIn.value || state.isRestoring.value}
          onClick={() => void controller.signIn()}
        >
          {state.isLoggingIn.value ? 'Logging in...' : 'Login'}
        </button>
        {state.loginError.value && <p class="sync-message">{state.loginError.value}</p>}
      </main>
    );
  }

  const clockedIn = state.isClockedIn.value;
  return (
    <main class="placeholder">
      <p data-drag-region>{state.fullName.value}</p>
      <div class="timer">{formatDuration(state.elapsedSeconds.value)}</div>
      <button
        type="button"
        class={`clock-btn ${clockedIn ? 'clock-out' : 'clock-in'}`}
        disabled={state.isClockActionBusy.value}
        onClick={() => void controller.toggleClock()}
      >
        {clockedIn ? 'Clock Out' : 'Clock In'}
      </button>
      {state.syncMessage.value && <p class="sync-message">{state.syncMessage.value}</p>}
      <p>
        Last sync: {state.lastSyncLabel.value}
      </p>
      <button type="button" onClick={() => void controller.signOut()}>
        Sign out
      </button>
    </main>
  );
}
