import type { Logger } from '../../agent/logger';

export interface LogLine {
  level: 'error' | 'warn' | 'info';
  text: string;
  detail: unknown;
}

export class RecordingLogger implements Logger {
  readonly lines: LogLine[] = [];
  error(text: string, detail?: unknown) {
    this.lines.push({ level: 'error', text, detail });
  }
  warn(text: string, detail?: unknown) {
    this.lines.push({ level: 'warn', text, detail });
  }
  info(text: string, detail?: unknown) {
    this.lines.push({ level: 'info', text, detail });
  }
  texts(level?: LogLine['level']): string[] {
    return this.lines.filter((l) => level === undefined || l.level === level).map((l) => l.text);
  }
}
