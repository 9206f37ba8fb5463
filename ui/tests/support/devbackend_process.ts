// Starts the local development backend on a free loopback port in a throwaway
// data folder, and reads back what it recorded.

import { type ChildProcess, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const DEVBACKEND_DIR = resolve(import.meta.dirname, '../../../devbackend');
const SERVER = join(DEVBACKEND_DIR, 'server.mjs');

/** Why the backend cannot be started here, or null when it can. */
export function devbackendUnavailable(): string | null {
  if (!existsSync(SERVER)) return `${SERVER} does not exist`;
  if (!existsSync(join(DEVBACKEND_DIR, 'node_modules'))) return `devbackend dependencies are not installed (npm ci in ${DEVBACKEND_DIR})`;
  return null;
}

export interface RecordedEntry {
  seq: number;
  method: string;
  path: string;
  query: string;
  headers: Record<string, string>;
  auth: { userId: string; email: string; role: string } | null;
  body: unknown;
  status: number;
}

export class DevBackend {
  private constructor(
    readonly url: string,
    // Printed by the backend at start; its /__dev/ routes require it.
    private readonly devSecret: string,
    private readonly child: ChildProcess,
    private readonly dataDir: string,
  ) {}

  static async start(timeoutMs = 15_000): Promise<DevBackend> {
    const dataDir = mkdtempSync(join(tmpdir(), 'marivane-ui-devbackend-'));
    const child = spawn(process.execPath, [SERVER, '--port', '0', '--data', dataDir], {
      cwd: DEVBACKEND_DIR,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    const started = await new Promise<{ url: string; secret: string }>((resolveStarted, reject) => {
      const timer = setTimeout(() => reject(new Error(`devbackend did not start:\n${output}`)), timeoutMs);
      const onData = (chunk: Buffer) => {
        output += chunk.toString('utf8');
        const match = /listening: (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
        const secret = /^dev-secret: (\S+)$/m.exec(output);
        if (match?.[1] && secret?.[1]) {
          clearTimeout(timer);
          resolveStarted({ url: match[1], secret: secret[1] });
        }
      };
      child.stdout?.on('data', onData);
      child.stderr?.on('data', (chunk: Buffer) => (output += chunk.toString('utf8')));
      child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`devbackend exited with ${code}:\n${output}`));
      });
    });
    return new DevBackend(started.url, started.secret, child, dataDir);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode === null) {
      const exited = new Promise((r) => this.child.once('exit', r));
      this.child.kill('SIGTERM');
      await exited;
    }
    rmSync(this.dataDir, { recursive: true, force: true });
  }

  async requests(method: string, path: string): Promise<RecordedEntry[]> {
    const res = await fetch(`${this.url}/__dev/requests?${new URLSearchParams({ method, path })}`, {
      headers: { 'X-Dev-Secret': this.devSecret },
    });
    const body = (await res.json()) as { data: RecordedEntry[] };
    return body.data;
  }

  /** What the backend stored for the user from yesterday to tomorrow, read with the user's token. */
  async dayOf(
    token: string,
    userId: string,
  ): Promise<{ activity: Array<Record<string, unknown>>; usage: Array<Record<string, unknown>>; sessions: Array<Record<string, unknown>> }> {
    const day = 24 * 3600 * 1000;
    const query = new URLSearchParams({ startDate: new Date(Date.now() - day).toISOString(), endDate: new Date(Date.now() + day).toISOString() });
    const res = await fetch(`${this.url}/api/web/employees/${userId}/day?${query}`, { headers: { Authorization: `Bearer ${token}` } });
    return ((await res.json()) as { data: never }).data;
  }

  async dev(path: string, body: unknown): Promise<void> {
    const res = await fetch(`${this.url}/__dev/${path}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Dev-Secret': this.devSecret },
      body: JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`__dev/${path} answered ${res.status}`);
  }
}
