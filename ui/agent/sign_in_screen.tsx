// The sign-in screen: a card centred in a drag region. There is no form, so
// Enter in a field submits nothing; only the Login button signs in.
// Focus starts in the e-mail field and goes to the password after a refused
// sign-in; the error sits in an alert region so screen readers announce it.

import { useRef } from 'preact/hooks';
import { useAfterChange, useFocusOnMount } from './focus_hooks';
import type { WindowModel } from './window_model';
import {
  EMAIL_PLACEHOLDER,
  LOGGING_IN_LABEL,
  LOGIN_LABEL,
  PASSWORD_PLACEHOLDER,
} from './window_texts';

export function SignInScreen({ model }: { model: WindowModel }) {
  const { controller } = model;
  const { state } = controller;
  const loggingIn = state.isLoggingIn.value;
  const loginError = state.loginError.value;
  const emailField = useRef<HTMLInputElement>(null);
  const passwordField = useRef<HTMLInputElement>(null);
  useFocusOnMount(emailField);
  useAfterChange(loginError, () => {
    if (loginError) passwordField.current?.focus();
  });
  return (
    <main class="login-area" data-drag-region>
      <section class="login-card" data-no-drag>
        <h1 class="login-title">Marivane Agent Login</h1>
        <p class="login-subtitle">Sign in to start secure desktop activity tracking.</p>
        <label class="field">
          <span class="field-label">Email</span>
          <input
            ref={emailField}
            type="email"
            autocomplete="username"
            placeholder={EMAIL_PLACEHOLDER}
            value={state.email.value}
            onInput={(e) => (state.email.value = e.currentTarget.value)}
          />
        </label>
        <label class="field">
          <span class="field-label">Password</span>
          <input
            ref={passwordField}
            type="password"
            autocomplete="current-password"
            placeholder={PASSWORD_PLACEHOLDER}
            value={state.password.value}
            onInput={(e) => (state.password.value = e.currentTarget.value)}
          />
        </label>
        <button
          type="button"
          class="clock-btn clock-in login-btn"
          // A sign-in while the stored one is still being restored would race it.
          disabled={loggingIn || state.isRestoring.value}
          onClick={() => void controller.signIn()}
        >
          {loggingIn ? LOGGING_IN_LABEL : LOGIN_LABEL}
        </button>
        <button type="button" class="secondary-btn" onClick={() => void model.openSignup()}>
          Create Account
        </button>
        {/* Kept in the page while empty: text added to a live region is announced. */}
        <div class="status-lines" role="alert">
          {loginError && <p class="sync-message">{loginError}</p>}
        </div>
      </section>
    </main>
  );
}
