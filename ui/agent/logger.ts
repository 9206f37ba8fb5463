// Console logging: one fixed text followed by the error or answer it concerns.

export interface Logger {
  error(text: string, detail?: unknown): void;
  warn(text: string, detail?: unknown): void;
  info(text: string, detail?: unknown): void;
}

export const consoleLogger: Logger = {
  error: (text, detail) => console.error(text, detail),
  warn: (text, detail) => console.warn(text, detail),
  info: (text, detail) => console.log(text, detail),
};
