import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { addBandwidthLines } from '../../live/bandwidth_lines';
import { frameType, imageSize } from '../../live/frame_decoder';
import { LIVE_MAX_BITRATE } from '../../live/live_constants';
import { iceServersForStun, peerConfiguration } from '../../live/peer_config';
import { scaledSize } from '../../live/scaled_size';

const crlf = (...lines: string[]) => lines.join('\r\n');

describe('addBandwidthLines', () => {
  it.each([
    {
      name: 'video section gets both lines right under its m= line',
      sdp: crlf('v=0', 'o=- 1 2 IN IP4 127.0.0.1', 's=-', 'm=video 9 UDP/TLS/RTP/SAVPF 96', 'c=IN IP4 0.0.0.0', 'a=mid:0', ''),
      rate: LIVE_MAX_BITRATE,
      out: crlf('v=0', 'o=- 1 2 IN IP4 127.0.0.1', 's=-', 'm=video 9 UDP/TLS/RTP/SAVPF 96', 'b=AS:1800', 'b=TIAS:1800000', 'c=IN IP4 0.0.0.0', 'a=mid:0', ''),
    },
    {
      name: 'two video sections each get them; audio is untouched',
      sdp: crlf('v=0', 'm=audio 9 RTP/SAVPF 111', 'a=mid:0', 'm=video 9 RTP/SAVPF 96', 'a=mid:1', 'm=video 9 RTP/SAVPF 97', 'a=mid:2'),
      rate: LIVE_MAX_BITRATE,
      out: crlf('v=0', 'm=audio 9 RTP/SAVPF 111', 'a=mid:0', 'm=video 9 RTP/SAVPF 96', 'b=AS:1800', 'b=TIAS:1800000', 'a=mid:1', 'm=video 9 RTP/SAVPF 97', 'b=AS:1800', 'b=TIAS:1800000', 'a=mid:2'),
    },
    {
      name: 'kbit/s are rounded down',
      sdp: crlf('m=video 9 RTP/SAVPF 96'),
      rate: 1_234_999,
      out: crlf('m=video 9 RTP/SAVPF 96', 'b=AS:1234', 'b=TIAS:1234999'),
    },
    { name: 'no video section: unchanged', sdp: crlf('v=0', 'm=audio 9 RTP/SAVPF 111', ''), rate: LIVE_MAX_BITRATE, out: crlf('v=0', 'm=audio 9 RTP/SAVPF 111', '') },
    { name: 'empty SDP stays empty', sdp: '', rate: LIVE_MAX_BITRATE, out: '' },
    // Lines split only at CR LF: a bare LF line is one line that does not start with m=video.
    { name: 'only CR LF separates lines', sdp: 'v=0\nm=video 9 RTP/SAVPF 96', rate: LIVE_MAX_BITRATE, out: 'v=0\nm=video 9 RTP/SAVPF 96' },
  ])('$name', ({ sdp, rate, out }) => {
    expect(addBandwidthLines(sdp, rate)).toBe(out);
  });
});

// The host scales live frames by the same rule; both sides are tested against one table.
const SHARED_CASES = JSON.parse(
  readFileSync(fileURLToPath(new URL('../../../capture/tests/scaled_size_cases.json', import.meta.url)), 'utf8'),
) as { cases: [number, number, number, number, number, number][] };

describe('streamed picture size', () => {
  it('defaults to the 1280 x 720 box', () => {
    expect(scaledSize(1920, 1200)).toEqual({ width: 1152, height: 720 });
  });

  it.each(SHARED_CASES.cases)('%i x %i in %i x %i is streamed at %i x %i', (w, h, bw, bh, W, H) => {
    expect(scaledSize(w, h, { width: bw, height: bh })).toEqual({ width: W, height: H });
  });
});

describe('frame type and size', () => {
  it.each([
    [[137, 80, 78, 71, 13, 10], 'image/png'],
    [[137, 80, 78, 71], 'image/png'],
    [[255, 216, 255, 224], 'image/jpeg'],
    [[137, 80, 78], 'image/jpeg'],
    [[], 'image/jpeg'],
  ])('%j is decoded as %s', (bytes, type) => {
    expect(frameType(Uint8Array.from(bytes))).toBe(type);
  });

  it('takes the coded size of a video frame and the plain size of a bitmap', () => {
    expect(imageSize({ codedWidth: 1920, codedHeight: 1080, width: 1, height: 1 })).toEqual({ width: 1920, height: 1080 });
    expect(imageSize({ width: 800, height: 600 })).toEqual({ width: 800, height: 600 });
  });
});

describe('peer connection configuration', () => {
  const stun = iceServersForStun(' stun:stun.example.test:19302 ');
  it.each([
    ['no list', undefined, stun],
    ['an empty list', [], stun],
    ['not a list', { urls: 'stun:x' }, stun],
    ['a list of its own', [{ urls: 'turn:turn.example.test', username: 'u', credential: 'c' }], [{ urls: 'turn:turn.example.test', username: 'u', credential: 'c' }]],
  ])('a request with %s', (_name, requested, iceServers) => {
    expect(peerConfiguration(requested, stun)).toEqual({ iceServers, bundlePolicy: 'max-bundle', rtcpMuxPolicy: 'require', iceTransportPolicy: 'all' });
  });

  it('an empty STUN setting means no ICE servers', () => {
    expect(stun).toEqual([{ urls: 'stun:stun.example.test:19302' }]);
    expect(iceServersForStun('')).toEqual([]);
    expect(iceServersForStun(undefined)).toEqual([]);
  });
});
