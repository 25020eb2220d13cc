// A small animation editor with a community page that drives the shell's native chrome: it
// publishes its chrome state (screen, page, flags and the frames where native controls go),
// acts on the chrome's events, asks for native sheets, saves when asked and exports MP4.
'use strict';

const channel = window.webkit?.messageHandlers?.kadrix;
const $ = id => document.getElementById(id);
const scopeID = crypto.randomUUID();
let nextID = 1;
const pending = new Map();

// ---- Bridge -------------------------------------------------------------------------------

function post(message) {
  if (channel) channel.postMessage(message);
}

// Sends a request; resolves with its reply ("kadrix-native-result" with the same id).
function request(operation, fields = {}) {
  const id = `r${nextID++}`;
  return new Promise(resolve => {
    pending.set(id, resolve);
    post({operation, id, ...fields});
  });
}

window.addEventListener('kadrix-native-result', event => {
  const resolve = pending.get(event.detail.id);
  // "finishVideo" is answered twice: at once, and as "saveFile" when the save dialog closes.
  if (event.detail.operation === 'saveFile') {
    log('saveFile', event.detail);
    toast(event.detail.ok ? 'Video saved' : event.detail.cancelled ? 'Not saved' : event.detail.error);
    return;
  }
  if (resolve) {
    pending.delete(event.detail.id);
    resolve(event.detail);
  }
});

function log(name, detail) {
  const item = document.createElement('li');
  item.textContent = `${new Date().toLocaleTimeString()} ${name} ${JSON.stringify(detail)}`;
  $('log').prepend(item);
  while ($('log').children.length > 200) $('log').lastChild.remove();
}

// ---- State --------------------------------------------------------------------------------

const state = {
  screen: 'home', page: 'home', modalOpen: false, closing: false, playing: false, loop: true,
  expanded: false, activeTool: 'movement', communityTab: 'templates', communitySection: 'works',
  communityQuery: '', panel: null, signedIn: false,
};

const saved = JSON.parse(localStorage.getItem('trevolin-sample') || '{}');
const projects = saved.projects || [];
let project = null;  // the project open in the editor
let history = {undo: [], redo: []};

function save() {
  localStorage.setItem('trevolin-sample', JSON.stringify({projects, profile: saved.profile}));
}

// The frame of an element in the web view's coordinates, or null when it is not on screen.
function frameOf(element) {
  if (!element || element.offsetParent === null) return null;
  const r = element.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return null;
  return {x: r.x, y: r.y, width: r.width, height: r.height};
}

function button(id, label, slot, extra = {}) {
  const frame = frameOf($(slot));
  return frame ? [{id, label, frame, disabled: false, prominent: false, modal: false, ...extra}] : [];
}

function contentButtons() {
  if (state.screen === 'editor') {
    if (state.panel === 'layers') {
      return button('layers-done', 'Done', 'slot-done', {symbol: 'checkmark', prominent: true, modal: true});
    }
    if (state.panel === 'export') {
      return button('export-cancel', 'Cancel export', 'slot-cancel', {symbol: 'xmark', modal: true});
    }
    return [];
  }
  if (state.page === 'home') {
    return [...button('new', 'New animation', 'slot-new', {symbol: 'plus', prominent: true}),
            ...button('feed', 'Open the feed', 'slot-feed', {symbol: 'arrow.right'})];
  }
  if (state.page === 'design') {
    return button('import', 'Import a file', 'slot-import', {symbol: 'square.and.arrow.down'});
  }
  return [];
}

function chromeState() {
  const editor = state.screen === 'editor';
  return {
    version: 1, scopeID, screen: state.screen, page: state.page,
    title: editor ? project.title : 'Trevolin',
    modalOpen: state.modalOpen, closing: state.closing,
    canUndo: editor && history.undo.length > 0, canRedo: editor && history.redo.length > 0,
    playing: state.playing, loop: state.loop, expanded: state.expanded,
    playbackVisible: editor && !state.panel, activeTool: state.activeTool,
    communityTab: state.communityTab,
    playbackFrame: editor ? frameOf($('playback-slot')) : null,
    communityFrame: state.page === 'community' ? frameOf($('community-slot')) : null,
    accountFrame: !editor && !state.signedIn ? frameOf($('account-slot')) : null,
    communitySection: state.communityTab === 'templates' ? state.communitySection : null,
    communityQuery: state.communityQuery,
    communitySearchFrame: state.communityTab === 'templates' ? frameOf($('search-slot')) : null,
    contentButtons: contentButtons(),
  };
}

// Publishes once per frame, after the layout settled.
let publishQueued = false;
function publish() {
  if (publishQueued) return;
  publishQueued = true;
  requestAnimationFrame(() => {
    publishQueued = false;
    post({operation: 'updateChrome', state: chromeState()});
  });
}

function render() {
  const editor = state.screen === 'editor';
  $('home-screen').hidden = editor;
  $('editor-screen').hidden = !editor;
  for (const view of document.querySelectorAll('.view')) {
    view.classList.toggle('current', !editor && view.id === `view-${state.page}`);
  }
  $('editor-screen').classList.toggle('expanded', state.expanded);
  $('panel').hidden = state.panel !== 'layers';
  $('exporting').hidden = state.panel !== 'export';
  $('account-slot').hidden = state.signedIn;
  if (state.page === 'community') renderCommunity();
  if (editor) renderLayers();
  publish();
}

// ---- Home, design, feed -------------------------------------------------------------------

function card(list, title, note, onClick) {
  const item = document.createElement('li');
  item.textContent = title;
  const small = document.createElement('small');
  small.textContent = note;
  item.append(small);
  item.addEventListener('click', onClick);
  list.append(item);
}

function renderProjects() {
  $('projects').replaceChildren();
  if (projects.length === 0) {
    card($('projects'), 'Nothing yet', 'Create your first animation with “New animation”.', () => {});
  }
  for (const p of projects) {
    card($('projects'), p.title, `${p.width}×${p.height}, ${p.fps} fps, ${p.duration} s`,
         () => openEditor(p));
  }
}

const TEMPLATES = [
  {title: 'Bouncing shapes', width: 640, height: 360, fps: 30, duration: 3, count: 6},
  {title: 'Story 9:16', width: 540, height: 960, fps: 30, duration: 4, count: 8},
  {title: 'Square loop', width: 512, height: 512, fps: 24, duration: 2, count: 5},
];
for (const t of TEMPLATES) {
  card($('templates'), t.title, `${t.width}×${t.height}, ${t.fps} fps`, () => openEditor(newProject(t)));
}

const FEED = ['Morning motion by @lena', 'Five easing tricks', 'Weekly challenge: loops'];
for (const f of FEED) card($('feed'), f, 'From the community', () => toast(f));

// ---- Community ----------------------------------------------------------------------------

const WORKS = {
  works: ['Neon city loop', 'Paper plane', 'Rainy window', 'Orbit', 'Kinetic type'],
  plugins: ['Wiggle', 'Auto-rig', 'Path morph', 'Color grade'],
  addons: ['Brush pack', 'Easing presets', 'Sound sync'],
  kits: ['iOS UI Kit', 'Material motion', 'Dashboard kit'],
};
const SAVED = ['Orbit', 'Wiggle', 'Brush pack'];

function renderCommunity() {
  let items;
  let note;
  if (state.communityTab === 'templates') {
    const query = state.communityQuery.trim().toLowerCase();
    items = WORKS[state.communitySection].filter(w => w.toLowerCase().includes(query));
    note = query ? `${items.length} found for “${state.communityQuery}”` : 'Discover what others made';
  } else if (state.communityTab === 'saved') {
    items = SAVED;
    note = 'Saved for later';
  } else {
    items = projects.map(p => p.title);
    note = 'Published by you';
  }
  $('results-note').textContent = note;
  $('results').replaceChildren();
  for (const item of items) card($('results'), item, state.communityTab, () => toast(item));
}

// ---- Editor -------------------------------------------------------------------------------

const COLORS = ['#ff5a5f', '#00a699', '#fc642d', '#008bff', '#a35dff', '#ffb400'];
const KINDS = {shapes: 'square', movement: 'circle', pen: 'dot', effects: 'star', install: 'circle'};

function newProject({title = 'Untitled animation', width = 640, height = 360, fps = 30, duration = 3,
                     count = 4} = {}) {
  const p = {id: crypto.randomUUID(), title, width, height, fps, duration, shapes: []};
  for (let i = 0; i < count; i++) p.shapes.push(shape('circle', Math.random(), Math.random(), i));
  projects.unshift(p);
  save();
  renderProjects();
  return p;
}

function shape(kind, x, y, i) {
  return {kind, x, y, size: 0.06 + (i % 3) * 0.03, color: COLORS[i % COLORS.length], phase: i * 0.7};
}

function openEditor(p) {
  project = p;
  history = {undo: [], redo: []};
  time = 0;
  state.screen = 'editor';
  state.playing = false;
  state.panel = null;
  render();
  draw();
}

function closeEditor() {
  stop();
  save();
  renderProjects();
  state.screen = 'home';
  state.panel = null;
  state.modalOpen = false;
  state.expanded = false;
  render();
}

function change(apply, revert) {
  apply();
  history.undo.push({apply, revert});
  history.redo = [];
  save();
  render();
  draw();
}

function undo() {
  const step = history.undo.pop();
  if (!step) return;
  step.revert();
  history.redo.push(step);
  render();
  draw();
}

function redo() {
  const step = history.redo.pop();
  if (!step) return;
  step.apply();
  history.undo.push(step);
  render();
  draw();
}

// Draws frame time t (seconds) of a project on a 2D context of its size.
function paint(ctx, p, t) {
  const {width: w, height: h} = p;
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, w, h);
  const u = (t / p.duration) * Math.PI * 2;
  for (const s of p.shapes) {
    const x = (s.x + 0.08 * Math.sin(u + s.phase)) * w;
    const y = (s.y + 0.08 * Math.cos(u * 2 + s.phase)) * h;
    const r = s.size * Math.min(w, h);
    ctx.fillStyle = s.color;
    ctx.save();
    ctx.translate(x, y);
    ctx.rotate(u + s.phase);
    ctx.beginPath();
    if (s.kind === 'square') {
      ctx.rect(-r, -r, 2 * r, 2 * r);
    } else if (s.kind === 'star') {
      for (let k = 0; k < 10; k++) {
        const a = (k / 10) * Math.PI * 2;
        const d = k % 2 ? r * 0.45 : r;
        ctx.lineTo(Math.cos(a) * d, Math.sin(a) * d);
      }
      ctx.closePath();
    } else {
      ctx.arc(0, 0, s.kind === 'dot' ? r / 2 : r, 0, Math.PI * 2);
    }
    ctx.fill();
    ctx.restore();
  }
}

let time = 0;
let last = 0;
let frameRequest = 0;

function draw() {
  if (!project) return;
  const canvas = $('canvas');
  if (canvas.width !== project.width || canvas.height !== project.height) {
    canvas.width = project.width;
    canvas.height = project.height;
  }
  paint(canvas.getContext('2d'), project, time);
  $('scrub').value = String(Math.round((time / project.duration) * 1000));
}

function tick(now) {
  time += (now - last) / 1000;
  last = now;
  if (time >= project.duration) {
    if (state.loop) {
      time %= project.duration;
    } else {
      time = project.duration;
      stop();
      render();
    }
  }
  draw();
  if (state.playing) frameRequest = requestAnimationFrame(tick);
}

function play() {
  if (time >= project.duration) time = 0;
  state.playing = true;
  last = performance.now();
  frameRequest = requestAnimationFrame(tick);
}

function stop() {
  state.playing = false;
  cancelAnimationFrame(frameRequest);
}

function renderLayers() {
  $('layers').replaceChildren();
  for (const s of project.shapes) {
    const item = document.createElement('li');
    item.textContent = `${s.kind} ${s.color}`;
    $('layers').append(item);
  }
}

$('canvas').addEventListener('pointerdown', event => {
  if (!project || state.modalOpen) return;
  const r = $('canvas').getBoundingClientRect();
  const added = shape(KINDS[state.activeTool] || 'circle', (event.clientX - r.left) / r.width,
                      (event.clientY - r.top) / r.height, project.shapes.length);
  const p = project;
  change(() => p.shapes.push(added), () => p.shapes.splice(p.shapes.indexOf(added), 1));
});

$('scrub').addEventListener('input', () => {
  time = (Number($('scrub').value) / 1000) * project.duration;
  draw();
});

function openPanel(panel) {
  stop();
  state.panel = panel;
  state.modalOpen = panel !== null;
  render();
}

// Renders every frame, hands it to the shell and lets the user save the MP4.
let exportRun = null;
async function exportVideo() {
  const p = project;
  const id = `export-${nextID++}`;
  const frames = Math.max(1, Math.round(p.fps * p.duration));
  exportRun = {id, cancelled: false};
  const run = exportRun;
  openPanel('export');
  // MP4 takes even sizes up to 1920 px: larger canvases are scaled down to fit.
  const scale = Math.min(1, 1920 / Math.max(p.width, p.height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(16, Math.floor((p.width * scale) / 2) * 2);
  canvas.height = Math.max(16, Math.floor((p.height * scale) / 2) * 2);
  const ctx = canvas.getContext('2d');
  ctx.scale(canvas.width / p.width, canvas.height / p.height);
  const started = await exchange('startVideo', {id, width: canvas.width, height: canvas.height, fps: p.fps});
  let failure = started.ok ? null : started.error;
  for (let i = 0; !failure && i < frames && !run.cancelled; i++) {
    paint(ctx, p, i / p.fps);
    const reply = await exchange('addVideoFrame', {id, index: i, base64: canvas.toDataURL('image/png')});
    if (!reply.ok) failure = reply.error;
    $('export-progress').value = (i + 1) / frames;
    $('export-note').textContent = `Frame ${i + 1} of ${frames}`;
  }
  if (run.cancelled) {
    await exchange('cancelVideo', {id});
  } else if (!failure) {
    const finished = await exchange('finishVideo', {id});
    if (!finished.ok) failure = finished.error;
  }
  exportRun = null;
  openPanel(null);
  toast(failure ? `Export failed: ${failure}` : run.cancelled ? 'Export cancelled' : 'Choose where to save the video');
}

// A request whose fields go to the shell as they are (the id is the export's own).
function exchange(operation, fields) {
  return new Promise(resolve => {
    const listener = event => {
      const d = event.detail;
      if (d.id !== fields.id || d.operation !== operation) return;
      window.removeEventListener('kadrix-native-result', listener);
      resolve(d);
    };
    window.addEventListener('kadrix-native-result', listener);
    post({operation, ...fields});
  });
}

let toastTimer = 0;
function toast(text) {
  $('toast').textContent = text;
  $('toast').classList.add('shown');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => $('toast').classList.remove('shown'), 2200);
  log('toast', {text});
}

// ---- The chrome's events ------------------------------------------------------------------

const actions = {
  'home.menu': async () => {
    const reply = await request('presentMainMenu');
    const action = reply.ok ? reply.data?.action : undefined;
    log('menu', reply);
    if (action === 'create') createProject();
    if (action === 'templates') setPage('design');
    if (action === 'import') toast('Use the import button in the header');
    if (action === 'plugin') toast('Plugins come from the community');
  },
  'home.create': createProject,
  'account.connect': () => {
    setPage('settings');
    $('account').scrollIntoView();
  },
  'editor.back': closeEditor,
  'editor.undo': undo,
  'editor.redo': redo,
  'playback.previous': undo,
  'playback.next': redo,
  'playback.toggle': () => {
    if (state.playing) stop(); else play();
    render();
  },
  'playback.loop': () => {
    state.loop = !state.loop;
    render();
  },
  'playback.expand': () => {
    state.expanded = !state.expanded;
    render();
  },
  'editor.layers': () => openPanel('layers'),
  'editor.export': exportVideo,
  'editor.plugins': () => toast('Plugins come from the community'),
  'editor.composition': () => toast(`${project.title}: one composition`),
  'editor.workspace-settings': () => toast('Workspace settings'),
};

// The native new-project sheet: a canvas of the chosen size, rate and length opens.
async function createProject() {
  const reply = await request('presentNewProject', {title: ''});
  log('presentNewProject', reply);
  if (!reply.ok || reply.cancelled || !reply.data) return;
  const {title, width, height, fps, duration} = reply.data;
  openEditor(newProject({title, width, height, fps, duration}));
}

// The creator's profile and statistics, edited and shown in native sheets.
const profile = saved.profile || {displayName: '', bio: '', telegramChannel: ''};
function showProfile() {
  $('profile').textContent = profile.displayName
    ? `${profile.displayName}${profile.telegramChannel ? ` · ${profile.telegramChannel}` : ''}`
    : 'No name yet: your Telegram name is used.';
  $('profile-bio').textContent = profile.bio;
}
$('edit-profile').addEventListener('click', async () => {
  const reply = await request('presentCreatorProfile', {scopeID, profile});
  log('presentCreatorProfile', reply);
  if (!reply.ok || reply.cancelled || !reply.data) return;
  Object.assign(profile, reply.data);
  saved.profile = profile;
  save();
  showProfile();
});
$('show-stats').addEventListener('click', async () => {
  const items = projects.slice(0, 5).map((p, i) => ({
    id: p.id, title: p.title, kind: 'work', views: 1200 * (i + 1), installs: 40 * (i + 1), saves: 7 * i}));
  items.push({id: 'wiggle', title: 'Wiggle', kind: 'plugin', views: 98765, installs: 4321, saves: 210});
  const stats = {
    summary: {publications: items.length, views: items.reduce((n, i) => n + i.views, 0),
              installs: items.reduce((n, i) => n + i.installs, 0), saves: items.reduce((n, i) => n + i.saves, 0)},
    items, trackingSince: '2026-01-15T09:00:00Z'};
  log('presentCreatorStats', await request('presentCreatorStats', {scopeID, stats}));
});

function setPage(page) {
  state.page = page;
  window.scrollTo(0, 0);
  render();
}

window.addEventListener('kadrix-chrome-action', event => {
  const action = event.detail.action;
  log('kadrix-chrome-action', event.detail);
  if (event.detail.scopeID !== scopeID) return;
  if (action.startsWith('page.')) return setPage(action.slice(5));
  if (action.startsWith('tool.')) {
    state.activeTool = action.slice(5);
    return render();
  }
  if (action.startsWith('community.section.')) {
    state.communitySection = action.slice(18);
    state.communityQuery = '';
    return render();
  }
  if (action.startsWith('community.')) {
    state.communityTab = action.slice(10);
    return render();
  }
  actions[action]?.();
});

window.addEventListener('kadrix-content-action', event => {
  log('kadrix-content-action', event.detail);
  const id = event.detail.id;
  if (id === 'new') createProject();
  if (id === 'feed') setPage('feed');
  if (id === 'import') toast('Use the import button in the header');
  if (id === 'layers-done') openPanel(null);
  if (id === 'export-cancel' && exportRun) exportRun.cancelled = true;
});

window.addEventListener('kadrix-community-search', event => {
  state.communityQuery = event.detail.value;
  render();
});

window.addEventListener('kadrix-chrome-import', event => {
  log('kadrix-chrome-import', {filename: event.detail.filename, error: event.detail.error});
  $('imported').textContent = event.detail.error
    ? `Could not import: ${event.detail.error}`
    : `Imported ${event.detail.filename}`;
  setPage('design');
});

window.addEventListener('kadrix-auth-changed', event => {
  log('kadrix-auth-changed', event.detail);
  state.signedIn = event.detail.signedIn === true || Boolean(event.detail.user);
  render();
});

for (const name of ['kadrix-open-plugin', 'kadrix-native-active']) {
  window.addEventListener(name, event => log(name, event.detail));
}

// Saves when the shell asks (before the window closes or goes to the background).
window.addEventListener('kadrix-flush-request', event => {
  save();
  window.dispatchEvent(new CustomEvent('kadrix-flush-result', {detail: {id: event.detail.id, ok: true}}));
});

// The native bars changed size: the slots moved, so the frames are told again.
window.addEventListener('resize', publish);
window.addEventListener('scroll', publish, {passive: true});

// ---- Settings -----------------------------------------------------------------------------

async function setPreferences() {
  const reply = await request('setPreferences', {preferences: {
    theme: $('theme').value, language: $('language').value, accent: 'blue'}});
  log('setPreferences', reply);
}
$('theme').addEventListener('change', setPreferences);
$('language').addEventListener('change', setPreferences);
$('open-link').addEventListener('click', () => request('openExternal', {url: 'https://trevolin.app/'}));
$('backend').addEventListener('submit', async event => {
  event.preventDefault();
  log('configureBackend', await request('configureBackend', {baseUrl: $('backend-origin').value}));
});
document.querySelectorAll('[data-login]').forEach(b => b.addEventListener('click', async () => {
  log(b.dataset.login, await request(b.dataset.login));
}));
$('whoami').addEventListener('click', async () => log('account', await request('apiRequest', {path: '/api/account'})));
$('logout').addEventListener('click', async () => log('logout', await request('apiRequest', {path: '/api/logout', method: 'POST'})));

// ---- Start --------------------------------------------------------------------------------

renderProjects();
showProfile();
if (channel) {
  $('status').textContent = 'Make something that moves.';
  post({operation: 'pluginLinksReady'});
} else {
  $('status').textContent = 'Open this page in the Trevolin shell to use the native chrome.';
}
render();
