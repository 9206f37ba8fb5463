// The profile sidebar: overlay, Account header, Profile tab, initials, the
// company row, Sign out and the version. It is a modal dialog: focus moves
// into it, Tab stays inside, Escape closes it (the window keeps the rest inert).

import { useEffect, useRef } from 'preact/hooks';
import { useFocusOnMount } from './focus_hooks';
import { trapTab } from './focus_moves';
import type { WindowModel } from './window_model';
import { displayCompany, displayName, profileInitials } from './window_format';
import { CLOSE_SIDEBAR_LABEL, VERSION_PREFIX } from './window_texts';

export function ProfileSidebar({ model }: { model: WindowModel }) {
  const { state } = model.controller;
  const panel = useRef<HTMLElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  useFocusOnMount(closeButton);
  useEffect(() => {
    const doc = panel.current?.ownerDocument;
    if (!doc) return undefined;
    // On the document, so the keys work even when focus has fallen out of the panel.
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        model.closeProfile();
      } else if (panel.current) {
        trapTab(event, panel.current);
      }
    };
    doc.addEventListener('keydown', onKey);
    return () => doc.removeEventListener('keydown', onKey);
  }, []);
  return (
    <>
      <div class="profile-overlay" onClick={model.closeProfile} />
      <aside ref={panel} class="profile-sidebar" role="dialog" aria-modal="true" aria-labelledby="sidebar-title" tabIndex={-1}>
        <div class="sidebar-header">
          <h2 class="sidebar-title" id="sidebar-title">
            Account
          </h2>
          <button ref={closeButton} type="button" class="sidebar-close" aria-label={CLOSE_SIDEBAR_LABEL} onClick={model.closeProfile}>
            ×
          </button>
        </div>
        <div class="sidebar-tabs" role="tablist">
          <span class="sidebar-tab active" role="tab" id="sidebar-tab-profile" aria-selected="true" aria-controls="sidebar-profile">
            Profile
          </span>
        </div>
        <div class="sidebar-panel" role="tabpanel" id="sidebar-profile" aria-labelledby="sidebar-tab-profile">
          <div class="profile-card">
            <div class="profile-avatar">{profileInitials(state.fullName.value)}</div>
            <div class="profile-name">{displayName(state.fullName.value)}</div>
            <div class="profile-email">{state.email.value}</div>
          </div>
          <div class="companies">
            <h3 class="companies-title">Companies</h3>
            <div class="company-row">
              <span class="company-name">{displayCompany(state.organizationName.value)}</span>
              <span class="company-check" aria-hidden="true">
                ✓
              </span>
            </div>
          </div>
        </div>
        <div class="sidebar-footer">
          <button type="button" class="sign-out-btn" onClick={() => void model.signOut()}>
            Sign out
          </button>
          <span class="version-label">
            {VERSION_PREFIX}
            {model.appVersion.value}
          </span>
        </div>
      </aside>
    </>
  );
}
