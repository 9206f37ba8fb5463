// The supervisor page: sign in, see today's figures and records of the
// organisation's employees, and watch an online employee's screen live over
// a receive-only WebRTC connection negotiated through the signalling server.
// Automation hooks: window.__viewer (signIn, start, stop, employees) and
// window.__viewerStats().

const $ = (id) => document.getElementById(id);
const TOKEN_KEY = 'devbackend.supervisor.token';

const state = {
  token: sessionStorage.getItem(TOKEN_KEY),
  user: null,
  employees: [],
  detailId: null,
  socket: null,
  thumbUrls: [],
};

// ---------- backend calls ----------

async function call(method, path, body) {
  const headers = {};
  if (state.token) headers.Authorization = `Bearer ${state.token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await fetch(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const json = await res.json().catch(() => null);
  if (res.status === 401 && path !== '/api/web/auth/login') {
    signOut();
    throw new Error('Signed out: the token is no longer valid');
  }
  if (!res.ok || !json?.success) throw new Error(json?.message ?? `HTTP ${res.status}`);
  return json.data;
}

function todayRange() {
  const start = new Date();
  start.setHours(0, 0, 0, 0);
  const end = new Date();
  end.setHours(23, 59, 59, 999);
  return new URLSearchParams({ startDate: start.toISOString(), endDate: end.toISOString() }).toString();
}

// ---------- formatting ----------

const two = (n) => String(n).padStart(2, '0');
function duration(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${two(Math.floor(s / 3600))}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)} h`;
}
const clock = (iso) => (iso ? new Date(iso).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit' }) : '--:--');
const count = (n) => Number(n).toLocaleString();

function cell(text, className) {
  const td = document.createElement('td');
  td.textContent = text ?? '';
  if (className) td.className = className;
  return td;
}

function fillTable(id, rows) {
  const body = $(id).querySelector('tbody');
  body.replaceChildren(
    ...rows.map((cells) => {
      const tr = document.createElement('tr');
      tr.append(...cells.map((c) => (c instanceof Node ? c : cell(c))));
      return tr;
    }),
  );
}

// ---------- sign-in ----------

async function signIn(email, password) {
  $('sign-in-error').textContent = '';
  try {
    const data = await call('POST', '/api/web/auth/login', { email, password });
    state.token = data.token;
    sessionStorage.setItem(TOKEN_KEY, data.token);
    await enter();
    return true;
  } catch (e) {
    $('sign-in-error').textContent = e.message;
    return false;
  }
}

async function enter() {
  state.user = await call('GET', '/api/web/auth/me');
  if (state.user.role !== 'SUPERVISOR') {
    signOut();
    $('sign-in-error').textContent = 'This page is for supervisors.';
    return;
  }
  $('who').textContent = `${state.user.fullName} · ${state.user.organization.name}`;
  for (const id of ['refresh', 'sign-out', 'dashboard']) $(id).classList.remove('hidden');
  $('sign-in').classList.add('hidden');
  connectSignalling();
  await refresh();
}

function signOut() {
  stopLive('ended');
  state.socket?.disconnect();
  state.socket = null;
  state.token = null;
  state.user = null;
  sessionStorage.removeItem(TOKEN_KEY);
  for (const id of ['refresh', 'sign-out', 'dashboard']) $(id).classList.add('hidden');
  $('sign-in').classList.remove('hidden');
  $('who').textContent = '';
}

// ---------- employees and their day ----------

async function refresh() {
  $('today').textContent = new Date().toLocaleDateString([], { weekday: 'short', day: '2-digit', month: 'short', year: 'numeric' });
  state.employees = await call('GET', `/api/web/employees?${todayRange()}`);
  renderEmployees();
  if (state.detailId) await showDetail(state.detailId);
}

function renderEmployees() {
  $('no-employees').classList.toggle('hidden', state.employees.length > 0);
  fillTable('employees', state.employees.map((e) => {
    const status = document.createElement('td');
    const dot = document.createElement('span');
    dot.className = e.online ? 'dot online' : 'dot';
    status.append(dot, e.online ? 'online' : 'offline');
    const actions = document.createElement('td');
    actions.className = 'actions';
    const details = document.createElement('button');
    details.type = 'button';
    details.className = 'secondary';
    details.textContent = 'Details';
    details.addEventListener('click', () => showDetail(e.id));
    const watch = document.createElement('button');
    watch.type = 'button';
    watch.textContent = 'Watch live';
    watch.dataset.userId = e.id;
    watch.disabled = !e.online;
    watch.title = e.online ? '' : 'The agent is not connected';
    watch.addEventListener('click', () => startLive(e.id));
    actions.append(details, watch);
    const a = e.analytics;
    return [`${e.fullName} <${e.email}>`, status, duration(a.workSeconds), duration(a.activeSeconds), `${a.productivityPercent}%`,
      count(a.totalMouseMoves), count(a.totalKeyPresses), actions];
  }));
}

async function showDetail(userId) {
  state.detailId = userId;
  const day = await call('GET', `/api/web/employees/${userId}/day?${todayRange()}`);
  $('detail').classList.remove('hidden');
  $('detail-name').textContent = day.employee.fullName;
  const now = Date.now();
  fillTable('detail-sessions', day.sessions.map((s) => {
    const end = s.clockOutAt ? Date.parse(s.clockOutAt) : now;
    const position = s.latitude == null ? 'none' : `${s.latitude.toFixed(4)}, ${s.longitude.toFixed(4)} (${s.locationSource})`;
    return [clock(s.clockInAt), clock(s.clockOutAt), duration((end - Date.parse(s.clockInAt)) / 1000), position];
  }));
  fillTable('detail-activity', day.activity.slice(0, 100).map((r) => [clock(r.capturedAt), count(r.mouseMoves), count(r.keyPresses)]));
  fillTable('detail-usage', day.usage.slice(0, 100).map((r) => [clock(r.capturedAt), r.appName, r.windowTitle ?? '', r.domain ?? '', r.isIdle ? 'idle' : '']));
  for (const url of state.thumbUrls) URL.revokeObjectURL(url);
  state.thumbUrls = [];
  const figures = await Promise.all(day.screenshots.slice(0, 48).map(async (s) => {
    const figure = document.createElement('figure');
    const img = document.createElement('img');
    img.alt = `${s.activeApplication} at ${clock(s.capturedAt)}`;
    try {
      const res = await fetch(`/api/web/screenshots/${s.id}/image`, { headers: { Authorization: `Bearer ${state.token}` } });
      const url = URL.createObjectURL(await res.blob());
      state.thumbUrls.push(url);
      img.src = url;
      img.addEventListener('click', () => window.open(url, '_blank'));
    } catch {
      img.alt = 'image unavailable';
    }
    const caption = document.createElement('figcaption');
    caption.textContent = `${clock(s.capturedAt)} · ${s.width}×${s.height} · ${s.activeApplication}${s.windowTitle ? ` — ${s.windowTitle}` : ''}`;
    figure.append(img, caption);
    return figure;
  }));
  if (figures.length === 0) {
    const none = document.createElement('p');
    none.className = 'hint';
    none.textContent = 'No screenshots today.';
    figures.push(none);
  }
  $('detail-screenshots').replaceChildren(...figures);
}

// ---------- signalling ----------

function connectSignalling() {
  state.socket?.disconnect();
  const socket = window.io(location.origin, { auth: { token: state.token } });
  state.socket = socket;
  socket.on('connect_error', (e) => setLiveState(`signalling unavailable: ${e.message}`));
  socket.on('presence:update', ({ userId, online }) => {
    const e = state.employees.find((x) => x.id === userId);
    if (e) {
      e.online = online;
      renderEmployees();
    }
  });
  socket.on('live:view-accepted', ({ sessionId }) => {
    if (sessionId === live.sessionId) setLiveState('accepted, waiting for the offer');
  });
  socket.on('webrtc:offer', (p) => onOffer(p).catch((e) => setLiveState(`failed: ${e.message}`)));
  socket.on('webrtc:ice-candidate', ({ sessionId, candidate }) => {
    if (sessionId !== live.sessionId || !live.pc) return;
    if (live.pc.remoteDescription) live.pc.addIceCandidate(candidate).catch(() => {});
    else live.pending.push(candidate);
  });
  socket.on('live:view-ended', ({ sessionId, reason }) => {
    if (sessionId !== live.sessionId) return;
    closePeer();
    live.sessionId = null;
    setLiveState(`ended (${reason ?? 'no reason given'})`);
  });
  socket.on('signal:error', ({ event, message }) => setLiveState(`refused ${event}: ${message}`));
}

// ---------- live viewer ----------

const live = {
  sessionId: null,
  pc: null,
  pending: [],
  timer: null,
  state: 'idle',
  stats: { width: 0, height: 0, framesDecoded: 0, fps: 0, bytesReceived: 0 },
  lastSample: null,
};

function setLiveState(text) {
  live.state = text;
  $('live-state').textContent = text;
  $('live').dataset.state = text.split(/[ :(]/)[0];
}

function closePeer() {
  clearInterval(live.timer);
  live.timer = null;
  live.pc?.close();
  live.pc = null;
  live.pending = [];
}

function startLive(userId, { iceServers } = {}) {
  stopLive('ended');
  const employee = state.employees.find((e) => e.id === userId);
  const sessionId = crypto.randomUUID();
  live.sessionId = sessionId;
  live.stats = { width: 0, height: 0, framesDecoded: 0, fps: 0, bytesReceived: 0 };
  live.lastSample = null;
  $('live').classList.remove('hidden');
  $('live-name').textContent = employee?.fullName ?? userId;
  $('live-video').srcObject = null;
  const pc = new RTCPeerConnection({ iceServers: iceServers ?? [] });
  live.pc = pc;
  pc.ontrack = (e) => {
    $('live-video').srcObject = e.streams[0] ?? new MediaStream([e.track]);
  };
  pc.onicecandidate = (e) => {
    if (e.candidate && live.sessionId === sessionId) {
      state.socket.emit('webrtc:ice-candidate', { sessionId, candidate: e.candidate.toJSON() });
    }
  };
  pc.onconnectionstatechange = () => {
    if (live.pc === pc) setLiveState(pc.connectionState);
  };
  live.timer = setInterval(sampleStats, 1000);
  const request = { userId, sessionId };
  if (iceServers) request.iceServers = iceServers;
  state.socket.emit('live:view-request', request);
  setLiveState('requested');
  return sessionId;
}

async function onOffer({ sessionId, offer }) {
  if (sessionId !== live.sessionId || !live.pc) return;
  const pc = live.pc;
  await pc.setRemoteDescription(offer);
  await pc.setLocalDescription(await pc.createAnswer());
  state.socket.emit('webrtc:answer', { sessionId, answer: { type: pc.localDescription.type, sdp: pc.localDescription.sdp } });
  for (const c of live.pending.splice(0)) pc.addIceCandidate(c).catch(() => {});
  setLiveState('answered');
}

function stopLive(reason = 'ended') {
  if (live.sessionId && state.socket) state.socket.emit('live:view-ended', { sessionId: live.sessionId, reason });
  live.sessionId = null;
  closePeer();
  if (live.state !== 'idle') setLiveState('idle');
}

async function sampleStats() {
  const pc = live.pc;
  if (!pc) return;
  const report = await pc.getStats();
  report.forEach((r) => {
    if (r.type !== 'inbound-rtp' || r.kind !== 'video') return;
    const now = performance.now();
    const frames = r.framesDecoded ?? 0;
    let fps = r.framesPerSecond;
    if (fps == null && live.lastSample) fps = ((frames - live.lastSample.frames) * 1000) / (now - live.lastSample.at);
    live.lastSample = { frames, at: now };
    const video = $('live-video');
    live.stats = {
      width: r.frameWidth ?? video.videoWidth ?? 0,
      height: r.frameHeight ?? video.videoHeight ?? 0,
      framesDecoded: frames,
      fps: Math.round((fps ?? 0) * 10) / 10,
      bytesReceived: r.bytesReceived ?? 0,
    };
  });
  const s = live.stats;
  $('live-size').textContent = s.width ? `${s.width} × ${s.height}` : '–';
  $('live-fps').textContent = s.framesDecoded ? s.fps.toFixed(1) : '–';
  $('live-frames').textContent = count(s.framesDecoded);
  $('live-bytes').textContent = `${(s.bytesReceived / 1024).toFixed(0)} KiB`;
}

// ---------- wiring ----------

$('sign-in-form').addEventListener('submit', (e) => {
  e.preventDefault();
  signIn($('email').value, $('password').value);
});
$('sign-out').addEventListener('click', signOut);
$('refresh').addEventListener('click', () => refresh().catch((e) => alertLine(e)));
$('live-stop').addEventListener('click', () => stopLive('ended'));
setInterval(() => {
  if (state.user) refresh().catch(() => {});
}, 15000);

function alertLine(e) {
  $('who').textContent = `${state.user?.fullName ?? ''} — ${e.message}`;
}

window.__viewer = {
  signIn,
  start: startLive,
  stop: stopLive,
  refresh,
  employees: () => state.employees.map(({ id, email, fullName, online }) => ({ id, email, fullName, online })),
  get sessionId() {
    return live.sessionId;
  },
  get state() {
    return live.state;
  },
};
window.__viewerStats = () => ({ ...live.stats, state: live.state, sessionId: live.sessionId });

if (state.token) enter().catch(() => signOut());
