// What an offline start needs, kept beside the outbox: the signed-in user's profile (so the
// main screen can open without the backend) and the clocked-in session (so a crash or a
// reboot does not end it). Never the token: that stays in the credential store.

import type { Logger } from './logger';
import type { Outbox } from './outbox';
import { LOG_LOCAL_STATE_FAILED } from './texts';

export const PROFILE_KEY = 'profile';
export const OPEN_SESSION_KEY = 'open_session';

export interface SavedProfile {
  userId: string;
  fullName: string;
  email: string;
  organizationName: string;
}

export interface OpenSession {
  account: string;
  /** The id the page made at clock-in (the outbox's session of its records). */
  localId: string;
  /** The backend's id, once known. */
  remoteId: string | null;
  /** Clock-in time, ms since the epoch. */
  start: number;
}

function isText(value: unknown): value is string {
  return typeof value === 'string';
}

function parse(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function parseProfile(text: string | null): SavedProfile | null {
  const v = parse(text);
  if (!v || !isText(v.userId) || v.userId === '' || !isText(v.fullName) || !isText(v.email) || !isText(v.organizationName)) {
    return null;
  }
  return { userId: v.userId, fullName: v.fullName, email: v.email, organizationName: v.organizationName };
}

export function parseOpenSession(text: string | null): OpenSession | null {
  const v = parse(text);
  if (!v || !isText(v.account) || !isText(v.localId) || v.localId === '') return null;
  if (!(v.remoteId === null || (isText(v.remoteId) && v.remoteId !== ''))) return null;
  if (typeof v.start !== 'number' || !Number.isFinite(v.start)) return null;
  return { account: v.account, localId: v.localId, remoteId: v.remoteId, start: v.start };
}

export interface LocalState {
  loadProfile(): Promise<SavedProfile | null>;
  saveProfile(profile: SavedProfile): Promise<void>;
  loadOpenSession(): Promise<OpenSession | null>;
  /** null: clocked out. Writes go out in the order they were asked for. */
  saveOpenSession(session: OpenSession | null): Promise<void>;
}

export function createLocalState(outbox: Outbox, logger: Logger): LocalState {
  let chain: Promise<void> = Promise.resolve();

  function write(key: string, value: string | null): Promise<void> {
    chain = chain.then(() =>
      outbox.use((s) => s.setState(key, value)).catch((error: unknown) => logger.error(LOG_LOCAL_STATE_FAILED, error)),
    );
    return chain;
  }

  async function read(key: string): Promise<string | null> {
    await chain;
    try {
      return await outbox.use((s) => s.getState(key));
    } catch (error) {
      logger.error(LOG_LOCAL_STATE_FAILED, error);
      return null;
    }
  }

  return {
    loadProfile: async () => parseProfile(await read(PROFILE_KEY)),
    saveProfile: (profile) => write(PROFILE_KEY, JSON.stringify(profile)),
    loadOpenSession: async () => parseOpenSession(await read(OPEN_SESSION_KEY)),
    saveOpenSession: (session) => write(OPEN_SESSION_KEY, session === null ? null : JSON.stringify(session)),
  };
}
