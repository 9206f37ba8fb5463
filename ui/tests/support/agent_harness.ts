import { createSessionController, type SessionController } from '../../agent/session_controller';
import type { PositionSource } from '../../agent/location_lookup';
import { FakeBackend } from './fake_backend';
import { FakeClock } from './fake_clock';
import { FakeHost } from './fake_host';
import { RecordingLogger } from './recording_logger';

export const DASHBOARD = 'https://dash.marivane.test';

export interface Agent {
  controller: SessionController;
  state: SessionController['state'];
  clock: FakeClock;
  host: FakeHost;
  backend: FakeBackend;
  logger: RecordingLogger;
  uuids: string[];
}

export interface AgentOptions {
  /** Local wall-clock start, e.g. "2026-12-15T11:30:00" (the tests run in Asia/Tokyo). */
  now?: string;
  positionSource?: PositionSource;
  backend?: FakeBackend;
}

export const noPosition: PositionSource = () => Promise.reject(new Error('User denied Geolocation'));

/** A controller wired to a fake host, a fake backend and virtual time. */
export function makeAgent(options: AgentOptions = {}): Agent {
  const clock = new FakeClock(new Date(options.now ?? '2026-12-15T11:30:00'));
  const host = new FakeHost();
  host.now = () => clock.now();
  const backend = options.backend ?? new FakeBackend();
  const logger = new RecordingLogger();
  const uuids: string[] = [];
  let n = 0;
  const controller = createSessionController({
    bridge: host.bridge,
    fetch: backend.fetch,
    clock,
    logger,
    settings: { apiBase: backend.origin, dashboardBase: DASHBOARD, ipLookupBase: backend.origin, stunUrl: '' },
    positionSource: options.positionSource ?? noPosition,
    random: () => 0.5,
    randomUUID: () => {
      const id = `00000000-0000-4000-8000-${String(++n).padStart(12, '0')}`;
      uuids.push(id);
      return id;
    },
  });
  return { controller, state: controller.state, clock, host, backend, logger, uuids };
}
