import { describe, expect, it } from 'vitest';
import {
  domainFallbackList,
  extractDomain,
  extractUrl,
  normalizeHost,
  WELL_KNOWN_DOMAINS,
} from '../agent/domain_rules';
import type { ActiveWindowInfo } from '../agent/native_bridge';

const fallbacks = domainFallbackList('https://dash.marivane.test/');

function win(window_title: string, browser_url: string | null = null): ActiveWindowInfo {
  return { app_name: 'App', window_title, process_path: '', browser_url };
}

describe('extractUrl', () => {
  it.each([
    ['browser address wins over the title', 'See https://a.example/x', 'https://b.example/', 'https://b.example/'],
    ['empty address falls back to the title', 'Docs - https://a.example/x?y=1 - Browser', '', 'https://a.example/x?y=1'],
    ['scheme in any case, stops at "|"', 'HTTPS://Docs.Example.com/p|Tab', null, 'HTTPS://Docs.Example.com/p'],
    ['first of several', 'http://one.test and https://two.test', null, 'http://one.test'],
    ['scheme with nothing after it', 'go to https:// now', null, null],
    ['no address at all', 'main.rs - project - Editor', null, null],
    ['unparseable address is still returned', 'Title', 'github.com/org/repo', 'github.com/org/repo'],
  ])('%s', (_name, title, address, expected) => {
    expect(extractUrl(title, address)).toBe(expected);
  });
});

describe('normalizeHost', () => {
  it.each([
    [null, null],
    ['', null],
    ['https://WWW.Example.COM/path?q#f', 'example.com'],
    ['HTTP://www.www.example.com', 'www.example.com'],
    ['sub.example.co.uk?x', 'sub.example.co.uk'],
    ['192.168.1.10', '192.168.1.10'],
    ['localhost', null],
    ['main.rs', null],
    ['linear.app', null],
    ['INDEX.HTML', null],
    ['example.com:8080', null],
    ['exa mple.com', null],
    ['example..com', null],
    ['.example.com', null],
    ['https://', null],
    ['my-site.example', 'my-site.example'],
  ])('%j -> %j', (input, expected) => {
    expect(normalizeHost(input)).toBe(expected);
  });
});

describe('extractDomain', () => {
  it.each<[string, ActiveWindowInfo, string | null]>([
    ['address host, normalised', win('ignored github.com', 'https://WWW.Example.com/a'), 'example.com'],
    ['address without a scheme: no domain, title not examined', win('reddit.com - Browser', 'github.com/org'), null],
    ['dotted IPv4 address host', win('', 'http://10.0.0.7:3000/x'), '10.0.0.7'],
    ['IPv6 address host is rejected', win('', 'http://[::1]:3000/'), null],
    ['URL in the title', win('Login https://App.Corp.example/login - Browser'), 'app.corp.example'],
    ['rejected ending and no list entry', win('main.rs - project - Editor'), null],
    ['www host between "|" and "/"', win('Project board |WWW.Tracker.Example.org/board - Browser'), 'tracker.example.org'],
    ['host with port in the title', win('Preview - shop.example.com:8080 - Browser'), 'shop.example.com'],
    ['single-label host with a port', win('Preview localhost:3000 - Browser'), null],
    ['first stretch decides, later ones are not tried', win('notes.md - docs.example.com - Editor'), null],
    ['host glued to other text falls back to the list', win('see:github.com/org'), 'github.com'],
    ['fallback by substring', win('my feed on youtube.com!'), 'youtube.com'],
    ['list entry with a rejected ending still matches', win('Issue ENG-12 (linear.app)'), 'linear.app'],
    ['dashboard host is the last entry', win('Overview [dash.marivane.test]'), 'dash.marivane.test'],
    ['nothing found', win('Untitled - Notepad'), null],
  ])('%s', (_name, info, expected) => {
    expect(extractDomain(info, fallbacks)).toBe(expected);
  });

  it('prefers the earlier list entry when several occur', () => {
    expect(extractDomain(win('[reddit.com] via [chatgpt.com]'), fallbacks)).toBe('chatgpt.com');
  });
});

describe('domainFallbackList', () => {
  it('has ten well-known bare domains then the dashboard host', () => {
    expect(WELL_KNOWN_DOMAINS).toHaveLength(10);
    for (const domain of WELL_KNOWN_DOMAINS) expect(domain).toMatch(/^[a-z0-9-]+\.[a-z]+$/);
    expect(fallbacks).toEqual([...WELL_KNOWN_DOMAINS, 'dash.marivane.test']);
  });

  it.each([
    ['http://127.0.0.1:47800', '127.0.0.1'],
    ['https://www.Dash.Example.com', 'dash.example.com'],
    ['http://localhost:5173', undefined],
    ['not a url', undefined],
  ])('dashboard %s gives last entry %s', (base, expected) => {
    const list = domainFallbackList(base);
    expect(list[10]).toBe(expected);
  });
});
