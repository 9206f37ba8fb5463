// The profile sidebar: overlay, Account header, Profile tab, initials, the
// company row, Sign out and the version.

import type { WindowModel } from './window_model';
import { displayCompany, displayName, profileInitials } from './window_format';
import { VERSION_PREFIX } from './window_texts';

export function ProfileSidebar({ model }: { model: WindowModel }) {
  const { state } = model.controller;
  return (
    <>
      <div class="profile-overlay" onClick={model.closeProfile} />
      <aside class="profile-sidebar" role="dialog" aria-label="Account">
        <div class="sidebar-header">
          <h2 class="sidebar-title">Account</h2>
          <button type="button" class="sidebar-close" aria-label="Close" onClick={model.closeProfile}>
            ×
          </button>
        </div>
        <div class="sidebar-tabs" role="tablist">
          <span class="sidebar-tab active" role="tab" aria-selected="true">
            Profile
          </span>
        </div>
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
