import { MemoryOutbox } from '../../agent/memory_outbox';
import { NativeBridge, toBytes, type Invoke } from '../../agent/native_bridge';
import { memoryOutboxCommands } from './outbox_commands';

type Handler = (args: Record<string, unknown>) => unknown;

/** The host's command bridge as the page sees it: JSON values in, rejections carry the error text. */
export class FakeHost {
  token: string | null = null;
  counts = { mouse_moves: 0, key_presses: 0 };
  window: unknown = { app_name: 'Code', window_title: 'notes.txt - Editor', process_path: '/usr/bin/code', browser_url: null };
  screenshot: number[] = [137, 80, 78, 71, 13, 10, 26, 10];
  readonly calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  private readonly overrides = new Map<string, Handler>();
  /** The host's outbox file, as the command contract describes it; `now` follows the test's clock when given. */
  now: () => number = () => Date.now();
  readonly outbox = new MemoryOutbox({
    capture: async () => toBytes(await this.invoke('capture_screenshot')),
    now: () => this.now(),
    screenshotBytesCap: 512 * 1024 * 1024,
  });
  private readonly outboxCommands = memoryOutboxCommands(this.outbox);

  readonly invoke: Invoke = async (cmd, args = {}) => {
    this.calls.push({ cmd, args });
    const override = this.overrides.get(cmd);
    if (override) return override(args);
    const outboxAnswer = this.outboxCommands(cmd, args);
    if (outboxAnswer !== undefined) return outboxAnswer;
    switch (cmd) {
      case 'get_auth_token':
        return this.token;
      case 'set_auth_token':
        if (typeof args.token !== 'string') throw 'invalid args `token` for command `set_auth_token`';
        this.token = args.token;
        return null;
      case 'clear_auth_token':
        this.token = null;
        return null;
      case 'get_and_reset_input_counts': {
        const counts = this.counts;
        this.counts = { mouse_moves: 0, key_presses: 0 };
        return counts;
      }
      case 'get_active_window_info':
        return this.window;
      case 'capture_screenshot':
        return this.screenshot;
      case 'plugin:updater|check':
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  };

  readonly bridge = new NativeBridge(this.invoke);

  /** Replaces a command's behaviour; throw a string from the handler to reject like the host does. */
  on(cmd: string, handler: Handler): this {
    this.overrides.set(cmd, handler);
    return this;
  }

  /** Makes a command reject with the given error text. */
  fail(cmd: string, error = `${cmd} failed`): this {
    return this.on(cmd, () => {
      throw error;
    });
  }

  callsOf(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}
