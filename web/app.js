// @ts-check
// A small animation editor with a community page that drives the shell's native chrome: it
// publishes its chrome state (screen, page, flags and the frames where native controls go),
// acts on the chrome's events, asks for native sheets, saves when asked and exports MP4. It
// talks to the shell only through the client module, and speaks the interface language.
import {createShell} from '@kadrix/trevolin-shell';
import {TEXTS, languageFor} from './texts.js';

/**
 * @typedef {import('@kadrix/trevolin-shell').ChromeState} ChromeState
 * @typedef {import('@kadrix/trevolin-shell').ChromeFrame} ChromeFrame
 * @typedef {import('@kadrix/trevolin-shell').ContentButton} ContentButton
 * @typedef {import('@kadrix/trevolin-shell').Preferences} Preferences
 * @typedef {import('@kadrix/trevolin-shell').Screen} Screen
 * @typedef {import('@kadrix/trevolin-shell').Page} Page
 * @typedef {import('@kadrix/trevolin-shell').Tool} Tool
 * @typedef {import('@kadrix/trevolin-shell').CommunityTab} CommunityTab
 * @typedef {import('@kadrix/trevolin-shell').CommunitySection} CommunitySection
 * @typedef {import('@kadrix/trevolin-shell').ShellError} ShellError
 */

const shell = createShell();
const $ = (/** @type {string} */ id) => document.getElementById(id);
const field = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));
const scopeID = crypto.randomUUID();
let nextID = 1;

function log(/** @type {string} */ name, /** @type {unknown} */ detail) {
  const item = document.createElement('li');
  item.textContent = `${new Date().toLocaleTimeString()} ${name} ${JSON.stringify(detail)}`;
  $('log').prepend(item);
  while ($('log').children.length > 200) $('log').lastChild.remove();
}

/**
 * What a call came back with: its reply, or the failed reply (or the message when there was no
 * shell to answer). Its "ok" tells which.
 * @template T
 * @param {Promise<T>} call
 * @returns {Promise<T | import('@kadrix/trevolin-shell').FailedReply | {ok: false, error: string}>}
 */
function outcome(call) {
  return call.catch((/** @type {ShellError} */ error) => error.reply ?? {ok: false, error: error.message});
}

// ---- State --------------------------------------------------------------------------------

/**
 * @type {{screen: Screen, page: Page, modalOpen: boolean, closing: boolean, playing: boolean,
 *   loop: boolean, expanded: boolean, activeTool: Tool, communityTab: CommunityTab,
 *   communitySection: CommunitySection, communityQuery: string, panel: 'layers' | 'export' | null,
 *   signedIn: boolean}}
 */
const state = {
  screen: 'home', page: 'home', modalOpen: false, closing: false, playing: false, loop: true,
  expanded: false, activeTool: 'movement', communityTab: 'templates', communitySection: 'works',
  communityQuery: '', panel: null, signedIn: false,
};

const saved = JSON.parse(localStorage.getItem('trevolin-sample') || '{}');
const projects = saved.projects || [];
let project = null;  // the project open in the editor
let history = {undo: [], redo: []};

// The interface's theme and language: the stored choice, or on a first start the desktop's
// language. The shell is told at start and on every change, and the page speaks it too.
/** @type {Preferences} */
let preferences = saved.preferences ?? {
  theme: 'system', language: languageFor(navigator.language), accent: 'blue'};
let texts = TEXTS[preferences.language] ?? TEXTS.en;

function save() {
  localStorage.setItem('trevolin-sample', JSON.stringify({projects, profile: saved.profile, preferences}));
}

// The frame of an element in the web view's coordinates, or null when it is not on screen.
/** @returns {ChromeFrame | null} */
function frameOf(/** @type {HTMLElement} */ element) {
  if (!element || element.offsetParent === null) return null;
  const r = element.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return null;
  return {x: r.x, y: r.y, width: r.width, height: r.height};
}

/** @returns {ContentButton[]} */
function button(/** @type {string} */ id, /** @type {string} */ label, /** @type {string} */ slot,
                /** @type {Partial<ContentButton>} */ extra = {}) {
  const frame = frameOf($(slot));
  return frame ? [{id, label, frame, disabled: false, prominent: false, modal: false, ...extra}] : [];
}

function contentButtons() {
  if (state.screen === 'editor') {
    if (state.panel === 'layers') {
      return button('layers-done', texts.done, 'slot-done', {symbol: 'checkmark', prominent: true, modal: true});
    }
    if (state.panel === 'export') {
      return button('export-cancel', texts.cancelExport, 'slot-cancel', {symbol: 'xmark', modal: true});
    }
    return [];
  }
  if (state.page === 'home') {
    return [...button('new', texts.newAnimation, 'slot-new', {symbol: 'plus', prominent: true}),
            ...button('feed', texts.openFeed, 'slot-feed', {symbol: 'arrow.right'})];
  }
  if (state.page === 'design') {
    return button('import', texts.importFile, 'slot-import', {symbol: 'square.and.arrow.down'});
  }
  return [];
}

/** @returns {ChromeState} */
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
    shell.updateChrome({state: chromeState()});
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
  // A page modal of the editor holds the keyboard: what lies under it cannot be reached.
  $('stage').inert = $('timeline').inert = state.panel !== null;
  if (state.page === 'community') renderCommunity();
  if (editor) renderLayers();
  publish();
}

// ---- Home, design, feed -------------------------------------------------------------------

// A card of a list; one that does something is a button, so the keyboard reaches it in order.
function card(/** @type {HTMLElement} */ list, /** @type {string} */ title,
              /** @type {string} */ note, /** @type {(() => void) | null} */ onClick) {
  const item = document.createElement('li');
  const face = onClick ? document.createElement('button') : item;
  face.className = 'card';
  face.textContent = title;
  const small = document.createElement('small');
  small.textContent = note;
  face.append(small);
  if (onClick) {
    /** @type {HTMLButtonElement} */ (face).type = 'button';
    face.addEventListener('click', onClick);
    item.append(face);
  }
  list.append(item);
}

function renderProjects() {
  $('projects').replaceChildren();
  if (projects.length === 0) {
    card($('projects'), texts.nothingYet, texts.createFirst, null);
  }
  for (const p of projects) {
    card($('projects'), p.title, texts.sizeAndLength(p.width, p.height, p.fps, p.duration),
         () => openEditor(p));
  }
}

const TEMPLATES = [
  {title: 'bouncing', width: 640, height: 360, fps: 30, duration: 3, count: 6},
  {title: 'story', width: 540, height: 960, fps: 30, duration: 4, count: 8},
  {title: 'squareLoop', width: 512, height: 512, fps: 24, duration: 2, count: 5},
];
const FEED = ['Morning motion by @lena', 'Five easing tricks', 'Weekly challenge: loops'];

function renderLists() {
  renderProjects();
  $('templates').replaceChildren();
  for (const t of TEMPLATES) {
    card($('templates'), texts[t.title], texts.size(t.width, t.height, t.fps),
         () => openEditor(newProject({...t, title: texts[t.title]})));
  }
  $('feed').replaceChildren();
  for (const f of FEED) card($('feed'), f, texts.fromCommunity, () => toast(f));
}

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
    note = query ? texts.found(items.length, state.communityQuery) : texts.discover;
  } else if (state.communityTab === 'saved') {
    items = SAVED;
    note = texts.savedForLater;
  } else {
    items = projects.map(p => p.title);
    note = texts.publishedByYou;
  }
  const tab = {templates: texts.tabTemplates, saved: texts.tabSaved, yours: texts.tabYours};
  $('results-note').textContent = note;
  $('results').replaceChildren();
  for (const item of items) card($('results'), item, tab[state.communityTab], () => toast(item));
}

// ---- Editor -------------------------------------------------------------------------------

const COLORS = ['#ff5a5f', '#00a699', '#fc642d', '#008bff', '#a35dff', '#ffb400'];
const KINDS = {shapes: 'square', movement: 'circle', pen: 'dot', effects: 'star', install: 'circle'};

// A title no project has yet: the one asked for, or failing that its base with the first free
// number ("My animation 2"), at most 100 characters as the shell's sheet takes them.
function freeTitle(/** @type {string} */ title) {
  const taken = new Set(projects.map(p => p.title));
  if (!taken.has(title)) return title;
  const base = title.replace(/ \d+$/, '');
  for (let n = 2; ; n++) {
    const suffix = ` ${n}`;
    const candidate = base.slice(0, 100 - suffix.length) + suffix;
    if (!taken.has(candidate)) return candidate;
  }
}

function newProject({title = texts.untitled, width = 640, height = 360, fps = 30, duration = 3,
                     count = 4} = {}) {
  const p = {id: crypto.randomUUID(), title: freeTitle(title), width, height, fps, duration, shapes: []};
  for (let i = 0; i < count; i++) p.shapes.push(shape('circle', Math.random(), Math.random(), i));
  projects.unshift(p);
  save();
  renderProjects();
  return p;
}

function shape(/** @type {string} */ kind, /** @type {number} */ x, /** @type {number} */ y,
               /** @type {number} */ i) {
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

function change(/** @type {() => void} */ apply, /** @type {() => void} */ revert) {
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
function paint(/** @type {CanvasRenderingContext2D} */ ctx, p, /** @type {number} */ t) {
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
  const canvas = /** @type {HTMLCanvasElement} */ ($('canvas'));
  if (canvas.width !== project.width || canvas.height !== project.height) {
    canvas.width = project.width;
    canvas.height = project.height;
  }
  paint(canvas.getContext('2d'), project, time);
  field('scrub').value = String(Math.round((time / project.duration) * 1000));
}

function tick(/** @type {number} */ now) {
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
  time = (Number(field('scrub').value) / 1000) * project.duration;
  draw();
});

function openPanel(/** @type {'layers' | 'export' | null} */ panel) {
  stop();
  state.panel = panel;
  state.modalOpen = panel !== null;
  render();
}

// Renders every frame, hands it to the shell and lets the user save the MP4.
/** @type {{id: string, cancelled: boolean} | null} */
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
  const progress = /** @type {HTMLProgressElement} */ ($('export-progress'));
  let message = texts.chooseWhere;
  try {
    await shell.startVideo({id, width: canvas.width, height: canvas.height, fps: p.fps});
    for (let i = 0; i < frames && !run.cancelled; i++) {
      paint(ctx, p, i / p.fps);
      // As raw pixels where the shell takes them, else as PNG.
      await shell.addFrame({id, index: i, image: canvas});
      progress.value = (i + 1) / frames;
      $('export-note').textContent = texts.frameOf(i + 1, frames);
    }
    if (run.cancelled) {
      await shell.cancelVideo({id});
      message = texts.exportCancelled;
    } else {
      const finished = await shell.finishVideo({id, filename: p.title});
      finished.saved.then(reply => {
        log('saveFile', reply);
        toast(texts.videoSaved);
      }, (/** @type {ShellError} */ error) => {
        log('saveFile', error.reply);
        toast(error.reply?.cancelled ? texts.notSaved : error.error);
      });
    }
  } catch (error) {
    message = texts.exportFailed(/** @type {ShellError} */ (error).error);
  }
  exportRun = null;
  openPanel(null);
  toast(message);
}

let toastTimer = 0;
function toast(/** @type {string} */ text) {
  $('toast').textContent = text;
  $('toast').classList.add('shown');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => $('toast').classList.remove('shown'), 2200);
  log('toast', {text});
}

// ---- The chrome's events ------------------------------------------------------------------

const actions = {
  'home.menu': async () => {
    const reply = await outcome(shell.presentMainMenu());
    log('menu', reply);
    const action = reply.ok ? reply.data?.action : undefined;
    if (action === 'create') createProject();
    if (action === 'templates') setPage('design');
    if (action === 'import') chooseImport();
    if (action === 'plugin') toast(texts.pluginsFromCommunity);
  },
  'home.create': createProject,
  'account.connect': () => {
    setPage('settings');
    $('account').scrollIntoView();  // clear of the header: the root's scroll-padding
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
  'editor.plugins': () => toast(texts.pluginsFromCommunity),
  'editor.composition': () => toast(texts.oneComposition(project.title)),
  'editor.workspace-settings': () => toast(texts.workspaceSettings),
};

// The native new-project sheet: a canvas of the chosen size, rate and length opens.
async function createProject() {
  const reply = await outcome(shell.presentNewProject({title: freeTitle(texts.myAnimation)}));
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
    : texts.noName;
  $('profile-bio').textContent = profile.bio;
}
$('edit-profile').addEventListener('click', async () => {
  const reply = await outcome(shell.presentCreatorProfile({scopeID, profile}));
  log('presentCreatorProfile', reply);
  if (!reply.ok || reply.cancelled || !reply.data) return;
  Object.assign(profile, reply.data);
  saved.profile = profile;
  save();
  showProfile();
});
$('show-stats').addEventListener('click', async () => {
  /** @type {import('@kadrix/trevolin-shell').CreatorStatsItem[]} */
  const items = projects.slice(0, 5).map((p, i) => ({
    id: p.id, title: p.title, kind: 'work', views: 1200 * (i + 1), installs: 40 * (i + 1), saves: 7 * i}));
  items.push({id: 'wiggle', title: 'Wiggle', kind: 'plugin', views: 98765, installs: 4321, saves: 210});
  const stats = {
    summary: {publications: items.length, views: items.reduce((n, i) => n + i.views, 0),
              installs: items.reduce((n, i) => n + i.installs, 0), saves: items.reduce((n, i) => n + i.saves, 0)},
    items, trackingSince: '2026-01-15T09:00:00Z'};
  log('presentCreatorStats', await outcome(shell.presentCreatorStats({scopeID, stats})));
});

function setPage(/** @type {Page} */ page) {
  state.page = page;
  window.scrollTo(0, 0);
  render();
}

shell.on('chromeAction', detail => {
  const action = detail.action;
  log('chromeAction', detail);
  if (detail.scopeID !== scopeID) return;
  if (action.startsWith('page.')) return setPage(/** @type {Page} */ (action.slice(5)));
  if (action.startsWith('tool.')) {
    state.activeTool = /** @type {Tool} */ (action.slice(5));
    return render();
  }
  if (action.startsWith('community.section.')) {
    state.communitySection = /** @type {CommunitySection} */ (action.slice(18));
    state.communityQuery = '';
    return render();
  }
  if (action.startsWith('community.')) {
    state.communityTab = /** @type {CommunityTab} */ (action.slice(10));
    return render();
  }
  actions[action]?.();
});

shell.on('contentAction', detail => {
  log('contentAction', detail);
  const id = detail.id;
  if (id === 'new') createProject();
  if (id === 'feed') setPage('feed');
  if (id === 'import') chooseImport();
  if (id === 'layers-done') openPanel(null);
  if (id === 'export-cancel' && exportRun) exportRun.cancelled = true;
});

shell.on('communitySearch', detail => {
  state.communityQuery = detail.value;
  render();
});

// What an import brought, shown on the design page.
function showImport(/** @type {string | undefined} */ filename, /** @type {string | undefined} */ error) {
  $('imported').textContent = error ? texts.notImported(error) : texts.imported(filename);
  setPage('design');
}

shell.on('chromeImport', detail => {
  log('chromeImport', {filename: detail.filename, error: detail.error});
  showImport(detail.filename, detail.error);
});

// The page's own import, for the design page and the menu (the shell's picker is the home
// header's): the file the user picks is held to the same rules as the shell's import.
const IMPORT_LIMIT = 8_000_000;
function chooseImport() {
  const input = field('import-file');
  input.value = '';
  input.click();
}
field('import-file').addEventListener('change', async () => {
  const file = field('import-file').files?.[0];
  if (!file) return;
  const kind = file.name.toLowerCase().match(/\.(svg|json|aep)$/)?.[1];
  let error;
  if (!kind || file.name.length >= 256) {
    error = texts.chooseSupported;
  } else if (file.size > IMPORT_LIMIT) {
    error = texts.tooLarge;
  } else {
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (kind === 'aep' && bytes.length === 0) error = texts.unreadable;
      if (kind !== 'aep') new TextDecoder('utf-8', {fatal: true}).decode(bytes);
    } catch (reason) {
      error = reason instanceof TypeError ? texts.notUTF8 : texts.unreadable;
    }
  }
  log('import', {filename: file.name, error});
  showImport(file.name, error);
});

shell.on('authChanged', detail => {
  log('authChanged', detail);
  if (detail.ok) {
    state.signedIn = true;
    toast(texts.signedIn);
  } else if (detail.error) {
    toast(detail.error);
  }
  render();
});

shell.on('openPlugin', detail => log('openPlugin', detail));
shell.on('nativeActive', detail => log('nativeActive', detail));

// Saves when the shell asks (before the window closes or goes to the background).
shell.onFlush(() => save());

// The native bars changed size: the slots moved, so the frames are told again.
window.addEventListener('resize', publish);
window.addEventListener('scroll', publish, {passive: true});

// ---- Settings -----------------------------------------------------------------------------

// Tells the shell the interface's theme and language; once it took them, the page keeps and
// speaks them too.
async function setPreferences(/** @type {Preferences} */ chosen) {
  const reply = await outcome(shell.setPreferences({preferences: chosen}));
  log('setPreferences', reply);
  if (!reply.ok) return;
  preferences = chosen;
  texts = TEXTS[chosen.language];
  save();
  speak();
}
const theme = /** @type {HTMLSelectElement} */ ($('theme'));
const language = /** @type {HTMLSelectElement} */ ($('language'));
const choice = () => /** @type {Preferences} */ ({theme: theme.value, language: language.value, accent: 'blue'});
theme.addEventListener('change', () => setPreferences(choice()));
language.addEventListener('change', () => setPreferences(choice()));
$('open-link').addEventListener('click', async () => {
  log('openExternal', await outcome(shell.openExternal({url: 'https://trevolin.app/'})));
});
$('backend').addEventListener('submit', async event => {
  event.preventDefault();
  log('configureBackend', await outcome(shell.configureBackend({baseUrl: field('backend-origin').value})));
});
/** @type {Array<['beginGoogleLogin' | 'beginAppleLogin' | 'beginLogin', string]>} */
const logins = [['beginGoogleLogin', 'sign-in-google'], ['beginAppleLogin', 'sign-in-apple'],
                ['beginLogin', 'sign-in-telegram']];
for (const [operation, id] of logins) {
  $(id).addEventListener('click', async () => log(operation, await outcome(shell.call(operation))));
}
$('whoami').addEventListener('click', async () => {
  log('account', await outcome(shell.apiRequest({path: '/api/account'})));
});
$('logout').addEventListener('click', async () => {
  const reply = await outcome(shell.apiRequest({path: '/api/logout', method: 'POST'}));
  log('logout', reply);
  if (reply.ok) {
    state.signedIn = false;
    render();
  }
});

// Puts the page's texts in the interface language: the elements that name a text
// (data-text, data-label for an accessible name, data-placeholder) and what is drawn.
function speak() {
  document.documentElement.lang = preferences.language;
  for (const element of document.querySelectorAll('[data-text]')) {
    element.textContent = texts[/** @type {HTMLElement} */ (element).dataset.text];
  }
  for (const element of document.querySelectorAll('[data-label]')) {
    element.setAttribute('aria-label', texts[/** @type {HTMLElement} */ (element).dataset.label]);
  }
  theme.value = preferences.theme;
  language.value = preferences.language;
  $('status').textContent = shell.inShell ? texts.ready : texts.outside;
  renderLists();
  showProfile();
  render();
}

// ---- Start --------------------------------------------------------------------------------

speak();
if (shell.inShell) {
  shell.pluginLinksReady();
  // The stored choice (on a first start the desktop's language), so that the shell's matches.
  setPreferences(preferences);
}
