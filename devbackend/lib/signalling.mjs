// Socket.IO signalling for live views. Each employee has at most one
// registered agent connection; a supervisor's viewer asks for a live view with
// a fresh session id, the request goes to that one connection, and the server
// relays the offer/answer/candidate exchange between the two sides of that one
// session only.
import { Server } from 'socket.io';
import { checkObject } from './validate.mjs';
import { redactBody } from './request_log.mjs';

const SESSION_ID = (v) => (v.length <= 128 ? null : 'must be at most 128 characters');
const MAX_SESSIONS = 1000;
const AGENT_END_REASONS = ['not-clocked-in', 'capture-unavailable', 'error', 'ended', 'logout'];
export const NOT_A_PARTY = 'Not a party to this live session';

function descriptionOf(kind) {
  return (v) => {
    if (Object.keys(v).some((k) => k !== 'type' && k !== 'sdp')) return `must have only \`type\` and \`sdp\``;
    if (v.type !== kind) return `must have \`type\` "${kind}"`;
    if (typeof v.sdp !== 'string' || !v.sdp.startsWith('v=0')) return 'must carry an SDP text in `sdp`';
    return null;
  };
}

function candidateCheck(v) {
  if (typeof v.candidate !== 'string' || v.candidate === '') return 'must carry a non-empty `candidate` text';
  if (v.sdpMid != null && typeof v.sdpMid !== 'string') return '`sdpMid` must be a text or null';
  if (v.sdpMLineIndex != null && !Number.isInteger(v.sdpMLineIndex)) return '`sdpMLineIndex` must be a whole number or null';
  return null;
}

function iceServersCheck(list) {
  for (const entry of list) {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) return 'must hold only objects';
    const extra = Object.keys(entry).find((k) => !['urls', 'username', 'credential'].includes(k));
    if (extra) return `has an entry with the unexpected field \`${extra}\``;
    const urls = entry.urls;
    if (!(typeof urls === 'string' || (Array.isArray(urls) && urls.length && urls.every((u) => typeof u === 'string')))) {
      return 'has an entry whose `urls` is not a text or a list of texts';
    }
    for (const k of ['username', 'credential']) {
      if (k in entry && typeof entry[k] !== 'string') return `has an entry whose \`${k}\` is not a text`;
    }
  }
  return null;
}

const SCHEMAS = {
  viewer: {
    'live:view-request': {
      userId: { type: 'uuid' },
      sessionId: { type: 'nonEmptyText', check: SESSION_ID },
      iceServers: { type: 'array', optional: true, check: iceServersCheck },
    },
    'webrtc:answer': {
      sessionId: { type: 'nonEmptyText' },
      answer: { type: 'object', check: descriptionOf('answer') },
    },
    'webrtc:ice-candidate': {
      sessionId: { type: 'nonEmptyText' },
      candidate: { type: 'object', check: candidateCheck },
    },
    'live:view-ended': {
      sessionId: { type: 'nonEmptyText' },
      reason: { type: 'nonEmptyText', optional: true },
    },
  },
  agent: {
    'live:view-accepted': { sessionId: { type: 'nonEmptyText' } },
    'webrtc:offer': {
      sessionId: { type: 'nonEmptyText' },
      offer: { type: 'object', check: descriptionOf('offer') },
    },
    'webrtc:ice-candidate': {
      sessionId: { type: 'nonEmptyText' },
      candidate: { type: 'object', check: candidateCheck },
    },
    'live:view-ended': {
      sessionId: { type: 'nonEmptyText' },
      reason: { type: 'nonEmptyText', oneOf: AGENT_END_REASONS },
    },
  },
};

export const REPLACED_OUTCOME = 'disconnected: a newer connection of this agent registered';

// The registered agent connection of each employee. The newest connection
// wins: the agent opens a new connection at every sign-in, token change,
// clock-in and clock-out, and one that lost its network silently stays open
// here until its ping times out, so keeping the first would lock the agent out
// of live views. The connection it replaces is disconnected by the server.
export class Presence {
  constructor() {
    this.agents = new Map(); // user id -> socket id
  }
  // Returns the socket id this registration replaces, or null.
  register(userId, socketId) {
    const previous = this.agents.get(userId) ?? null;
    this.agents.set(userId, socketId);
    return previous;
  }
  // Returns true when `socketId` was the registered connection.
  unregister(userId, socketId) {
    if (this.agents.get(userId) !== socketId) return false;
    this.agents.delete(userId);
    return true;
  }
  agentOf(userId) {
    return this.agents.get(userId) ?? null;
  }
  isOnline(userId) {
    return this.agents.has(userId);
  }
}

export function attachSignalling(httpServer, ctx) {
  const { store, log, presence } = ctx;
  const io = new Server(httpServer, {
    serveClient: true,
    cors: { origin: (origin, cb) => cb(null, origin ? ctx.isAllowedOrigin(origin) : true), methods: ['GET', 'POST'] },
    // Browsers apply no CORS to WebSocket upgrades, so check the origin here too.
    allowRequest: (req, cb) => {
      const origin = req.headers.origin;
      cb(null, origin == null || ctx.isAllowedOrigin(origin));
    },
  });
  const sessions = new Map(); // live session id -> { viewer, agent (socket ids), ended }
  const usedIds = new Set();

  io.use((socket, next) => {
    const token = socket.handshake.auth?.token;
    const user = typeof token === 'string' && token !== '' ? store.userForToken(token) : null;
    const entry = {
      kind: 'socket', event: 'handshake', socketId: socket.id, origin: socket.handshake.headers.origin ?? null,
      auth: { ...redactBody(socket.handshake.auth) },
    };
    if (!user) {
      const message = typeof token === 'string' && token !== '' ? 'Invalid or expired token' : 'Authentication token is required';
      log.add({ ...entry, outcome: `rejected: ${message}` });
      return next(new Error(message));
    }
    socket.data.user = user;
    log.add({ ...entry, user: { userId: user.id, email: user.email, role: user.role }, outcome: 'accepted' });
    next();
  });

  io.on('connection', (socket) => {
    const user = socket.data.user;
    const side = user.role === 'SUPERVISOR' ? 'viewer' : 'agent';
    const supervisorsRoom = `org:${user.organization.id}:supervisors`;
    const record = (event, payload, outcome) =>
      log.add({ kind: 'socket', event, socketId: socket.id, side, userId: user.id, payload: redactBody(payload), outcome });

    if (side === 'agent') {
      const replaced = presence.register(user.id, socket.id);
      if (replaced) {
        log.add({ kind: 'socket', event: 'replaced', socketId: replaced, side, userId: user.id, outcome: REPLACED_OUTCOME });
        io.sockets.sockets.get(replaced)?.disconnect(true);
      }
      io.to(supervisorsRoom).emit('presence:update', { userId: user.id, online: true });
    } else {
      socket.join(supervisorsRoom);
    }

    const reject = (event, payload, message) => {
      record(event, payload, `rejected: ${message}`);
      socket.emit('signal:error', { event, sessionId: payload?.sessionId ?? null, message });
    };

    const endSession = (id) => {
      const s = sessions.get(id);
      if (s) s.ended = true;
      // Ended sessions are kept a while so late events are dropped quietly.
      if (sessions.size > MAX_SESSIONS) {
        for (const [key, value] of sessions) {
          if (sessions.size <= MAX_SESSIONS / 2) break;
          if (value.ended) sessions.delete(key);
        }
      }
    };

    // A misspelt or misdirected event is reported instead of vanishing.
    socket.onAny((event, payload) => {
      if (!Object.hasOwn(SCHEMAS[side], event)) reject(event, payload, `"${event}" is not an event the ${side} may send`);
    });

    for (const [event, schema] of Object.entries(SCHEMAS[side])) {
      socket.on(event, (payload) => {
        const error = checkObject(payload, schema, `"${event}" payload`);
        if (error) return reject(event, payload, error);
        if (side === 'viewer' && event === 'live:view-request') return viewRequest(payload);
        const s = sessions.get(payload.sessionId);
        if (!s) return reject(event, payload, 'Unknown live session');
        if ((side === 'viewer' ? s.viewer : s.agent) !== socket.id) {
          return reject(event, payload, NOT_A_PARTY);
        }
        if (s.ended) return record(event, payload, 'dropped: the live session has ended');
        io.to(side === 'viewer' ? s.agent : s.viewer).emit(event, payload);
        if (event === 'live:view-ended') endSession(payload.sessionId);
        record(event, payload, 'relayed');
      });
    }

    function viewRequest(payload) {
      const event = 'live:view-request';
      if (usedIds.has(payload.sessionId)) return reject(event, payload, 'The session id has been used before');
      const target = store.userById(payload.userId);
      if (!target || target.role !== 'EMPLOYEE' || target.organization.id !== user.organization.id) {
        return reject(event, payload, 'Unknown employee');
      }
      usedIds.add(payload.sessionId);
      // The session is bound to the registered connection now: no other
      // connection with the employee's token can take it over by answering.
      const agent = presence.agentOf(target.id);
      if (!agent) {
        socket.emit('live:view-ended', { sessionId: payload.sessionId, reason: 'agent-offline' });
        return record(event, payload, 'refused: the agent is offline');
      }
      sessions.set(payload.sessionId, { viewer: socket.id, agent, ended: false });
      const forward = { sessionId: payload.sessionId };
      if (payload.iceServers) forward.iceServers = payload.iceServers;
      io.to(agent).emit(event, forward);
      record(event, payload, 'relayed');
    }

    socket.on('disconnect', (reason) => {
      log.add({ kind: 'socket', event: 'disconnect', socketId: socket.id, side, userId: user.id, outcome: reason });
      if (side === 'agent' && presence.unregister(user.id, socket.id)) {
        io.to(supervisorsRoom).emit('presence:update', { userId: user.id, online: false });
      }
      for (const [id, s] of sessions) {
        if (s.ended) continue;
        if (side === 'viewer' && s.viewer === socket.id) {
          io.to(s.agent).emit('live:view-ended', { sessionId: id, reason: 'viewer-disconnected' });
          endSession(id);
        } else if (side === 'agent' && s.agent === socket.id) {
          io.to(s.viewer).emit('live:view-ended', { sessionId: id, reason: 'agent-disconnected' });
          endSession(id);
        }
      }
    });
  });

  return io;
}
