// The window's own title bar: window controls, brand, and the profile icon on
// the main screen. Only the brand's text (and on the sign-in screen the right
// spacer) is a drag region; data-no-drag keeps the brand mark out of it.
// The profile icon gets focus back when the sidebar it opened closes.

import { useRef } from 'preact/hooks';
import { useAfterChange } from './focus_hooks';
import type { WindowModel } from './window_model';
import { profileInitials } from './window_format';
import { CLOSE_WINDOW_LABEL, MINIMIZE_WINDOW_LABEL, PROFILE_TOOLTIP, SIZE_LOCKED_LABEL } from './window_texts';

export function BrandMark() {
  return (
    <span class="brand-mark" aria-hidden="true" data-no-drag>
      <span class="brand-cell brand-cell-accent" />
      <span class="brand-cell brand-cell-dark" />
      <span class="brand-cell brand-cell-empty" />
      <span class="brand-cell brand-cell-dark" />
    </span>
  );
}

export function TitleBar({ model, screen }: { model: WindowModel; screen: 'sign-in' | 'main' }) {
  const { state } = model.controller;
  const profileOpen = model.isProfileOpen.value;
  const initials = profileInitials(state.fullName.value);
  const profileButton = useRef<HTMLButtonElement>(null);
  useAfterChange(profileOpen, () => {
    if (!profileOpen) profileButton.current?.focus();
  });
  return (
    <header class="title-bar">
      <div class="window-controls">
        <button type="button" class="control-dot red" aria-label={CLOSE_WINDOW_LABEL} title={CLOSE_WINDOW_LABEL} onClick={() => void model.closeWindow()} />
        <button
          type="button"
          class="control-dot yellow"
          aria-label={MINIMIZE_WINDOW_LABEL}
          title={MINIMIZE_WINDOW_LABEL}
          onClick={() => void model.minimizeWindow()}
        />
        <button type="button" class="control-dot green" aria-label={SIZE_LOCKED_LABEL} title={SIZE_LOCKED_LABEL} disabled />
      </div>
      <div class="brand">
        <BrandMark /> <span class="brand-name" data-drag-region>Marivane</span>
      </div>
      {screen === 'main' ? (
        <div class="title-right">
          <button
            ref={profileButton}
            type="button"
            class="profile-icon"
            title={PROFILE_TOOLTIP}
            // The name starts with the letters shown, so speech input finds the button by them.
            aria-label={`${initials} ${PROFILE_TOOLTIP}`}
            aria-haspopup="dialog"
            aria-expanded={profileOpen}
            onClick={model.openProfile}
          >
            {initials}
          </button>
        </div>
      ) : (
        <div class="title-right" data-drag-region />
      )}
    </header>
  );
}
