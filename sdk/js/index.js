// The page's side of the Trevolin shell: every native operation as a promise, the shell's events
// as subscriptions and the page flags as one capabilities object. A plain ES module, no build
// step. Outside the shell (a browser, the web app's own tests) every call fails with
// NOT_IN_SHELL, unless a stand-in channel is given (createStandIn).

const RESULT = 'kadrix-native-result';

export const NOT_IN_SHELL = 'Not running in the Trevolin shell';
export const PAGE_GONE = 'The page went away before the shell answered';

// The events the shell sends, by the name a subscription uses.
export const EVENTS = Object.freeze({
  chromeAction: 'kadrix-chrome-action',
  contentAction: 'kadrix-content-action',
  communitySearch: 'kadrix-community-search',
  chromeImport: 'kadrix-chrome-import',
  openPlugin: 'kadrix-open-plugin',
  nativeActive: 'kadrix-native-active',
  authChanged: 'kadrix-auth-changed',
  flushRequest: 'kadrix-flush-request',
});

// How the shell answers each operation: 'reply' (once, to an id the client makes), 'none' (never;
// the call resolves once it is posted) or 'export' (once, to the export's own id).
export const OPERATIONS = Object.freeze({
  updateChrome: 'none',
  setPreferences: 'reply',
  presentNewProject: 'reply',
  presentMainMenu: 'reply',
  presentCreatorProfile: 'reply',
  presentCreatorStats: 'reply',
  pluginLinksReady: 'none',
  configureBackend: 'reply',
  beginLogin: 'reply',
  beginAppleLogin: 'reply',
  beginGoogleLogin: 'reply',
  apiRequest: 'reply',
  openExternal: 'reply',
  saveFile: 'reply',
  startVideo: 'export',
  addVideoFrame: 'export',
  finishVideo: 'export',
  cancelVideo: 'export',
  addVideoPixels: 'export',
});

// The shell's pixel path (its web process's own function), where it offers one: an export frame
// goes as raw RGBA bytes, with no PNG and no Base64.
const PIXELS = '__kadrixVideoPixels';
// Frames addFrame keeps on their way for one export, unanswered: the page draws the next while
// the shell takes the last. Within what the shell's pixel path takes at once (four, counted
// until the shell is done with each, which a page hears of just after the reply).
const FRAMES_AHEAD = 2;

// A failed call: the shell's reply said no (`error`, and `transportError` when the network
// failed), or there was no shell to ask.
export class ShellError extends Error {
  constructor(message, reply = null) {
    super(message);
    this.name = 'ShellError';
    this.reply = reply;
    this.error = reply?.error ?? message;
    this.transportError = reply?.transportError === true;
  }
}

// The page flags the shell sets before the page's scripts run (`__kadrixNativeChrome` and the
// others), as {nativeChrome: true, ...}; empty outside the shell.
export function capabilities(scope = globalThis) {
  const flags = {};
  for (const key of Object.keys(scope)) {
    if (!key.startsWith('__kadrix')) continue;
    const name = key.slice(8);
    flags[name[0].toLowerCase() + name.slice(1)] = Boolean(scope[key]);
  }
  return Object.freeze(flags);
}

// A client over the shell's channel (by default the page's own). `target` is where the shell's
// events arrive (the window).
export function createShell({
  channel = globalThis.webkit?.messageHandlers?.kadrix ?? null,
  target = globalThis,
  pixels = typeof globalThis[PIXELS] === 'function' ? globalThis[PIXELS] : null,
} = {}) {
  // Waiting calls by operation and id, first come first answered (the shell answers in order).
  const waiting = new Map();
  // The exports addFrame sends frames of, by id: the frames handed over and unanswered, the
  // last hand-over (each waits for the one before, so frames go in order), the first failure.
  const runs = new Map();
  let nextID = 1;
  const prefix = `sdk-${Math.random().toString(36).slice(2, 10)}-`;

  const keyOf = (operation, id) => `${operation}\u0000${id}`;
  const wait = (operation, id) =>
    new Promise((resolve, reject) => {
      const key = keyOf(operation, id);
      if (!waiting.has(key)) waiting.set(key, []);
      waiting.get(key).push({resolve, reject});
    });
  const settle = (key, settleOne) => {
    const queue = waiting.get(key);
    if (!queue) return false;
    const waiter = queue.shift();
    if (queue.length === 0) waiting.delete(key);
    settleOne(waiter);
    return true;
  };

  const onResult = event => {
    const reply = event.detail;
    if (!reply || typeof reply.operation !== 'string') return;
    settle(keyOf(reply.operation, reply.id), waiter =>
      reply.ok ? waiter.resolve(reply) : waiter.reject(new ShellError(String(reply.error), reply)));
  };
  // A page that goes (a reload, a web process that ended) ends what it waits for.
  const onPageHide = () => {
    runs.clear();
    for (const queue of waiting.values()) {
      for (const waiter of queue) waiter.reject(new ShellError(PAGE_GONE));
    }
    waiting.clear();
  };
  target.addEventListener(RESULT, onResult);
  target.addEventListener('pagehide', onPageHide);

  function call(operation, fields = {}) {
    const run = OPERATIONS[operation] === 'export' ? runs.get(fields?.id) : undefined;
    if (operation === 'startVideo') runs.delete(fields?.id);
    // Behind the frames addFrame still has to hand over; a finish also waits for their replies
    // and fails with the first frame's failure (the shell ended the export then).
    if (run && (operation === 'finishVideo' || operation === 'cancelVideo')) {
      runs.delete(fields.id);
      return run.last.then(async () => {
        if (operation === 'finishVideo') {
          await Promise.all([...run.unanswered]);
          if (run.failure) throw run.failure;
        }
        return send(operation, fields);
      });
    }
    try {
      return send(operation, fields);
    } catch (error) {
      return Promise.reject(error);
    }
  }
  // Sends a request and gives the promise of its reply; throws a ShellError when it cannot go.
  function send(operation, fields = {}) {
    const answer = OPERATIONS[operation];
    if (!answer) throw new ShellError(`Unknown operation "${operation}"`);
    if (!channel) throw new ShellError(NOT_IN_SHELL);
    const id = answer === 'export' ? fields.id : `${prefix}${nextID++}`;
    if (answer === 'export' && (typeof id !== 'string' || id === '')) {
      throw new ShellError(`"${operation}" needs the export's id`);
    }
    // "operation" and "id" go first, whatever the fields hold: the shell reads them from the
    // message's first bytes, so an oversized one is still answered.
    const message =
      answer === 'none' ? {operation, ...fields, operation} : {operation, id, ...fields, operation, id};
    const replied = answer === 'none' ? Promise.resolve(undefined) : wait(operation, id);
    // Once the video is written, the save dialog's outcome comes later as "saveFile".
    const saved = operation === 'finishVideo' ? wait('saveFile', id) : null;
    saved?.catch(() => {});  // a caller that never looks at the save's outcome is not warned
    try {
      if (operation === 'addVideoPixels') {
        if (!pixels) throw new Error('this shell takes no pixels; send PNG with addVideoFrame');
        pixels(id, fields.index, fields.pixels);
      } else {
        channel.postMessage(message);
      }
    } catch (error) {
      forget(operation, id);
      if (saved) forget('saveFile', id);
      throw new ShellError(`The shell did not take "${operation}": ${error}`);
    }
    if (!saved) return replied;
    return replied.then(
      reply => Object.assign(reply, {saved}),
      error => {
        forget('saveFile', id);  // a video that was not written is not saved either
        throw error;
      });
  }
  // Drops the last waiter of a call no reply will come for (its promise went to nobody).
  function forget(operation, id) {
    const key = keyOf(operation, id);
    waiting.get(key)?.pop();
    if (waiting.get(key)?.length === 0) waiting.delete(key);
  }

  // The RGBA pixels of a canvas (2D or WebGL) or an ImageData, `width` × `height`.
  function pixelsOf(image, width, height) {
    if (typeof ImageData !== 'undefined' && image instanceof ImageData) return image;
    let context = image.getContext?.('2d');
    if (!context) {
      const copy = typeof OffscreenCanvas !== 'undefined'
        ? new OffscreenCanvas(width, height)
        : Object.assign(document.createElement('canvas'), {width, height});
      context = copy.getContext('2d');
      context.drawImage(image, 0, 0);
    }
    return context.getImageData(0, 0, width, height);
  }
  // A PNG data URL of a canvas or an ImageData.
  function pngOf(image) {
    if (typeof ImageData !== 'undefined' && image instanceof ImageData) {
      const canvas = Object.assign(document.createElement('canvas'),
                                   {width: image.width, height: image.height});
      canvas.getContext('2d').putImageData(image, 0, 0);
      return canvas.toDataURL('image/png');
    }
    return image.toDataURL('image/png');
  }
  // Adds frame `index` of export `id` from a canvas or an ImageData of the export's size: as raw
  // pixels where the shell takes them ("addVideoPixels", no PNG or Base64: ten times as fast),
  // else as a PNG ("addVideoFrame"). One export's frames all go the same way. The image is read
  // at once; the frame is handed over once fewer than FRAMES_AHEAD of the export's are
  // unanswered, and the call resolves then, so the page may draw the next. A frame the shell
  // refused fails the next addFrame or finishVideo of the export with the shell's error.
  function addFrame({id, index, image}) {
    const width = image?.width, height = image?.height;
    if (!Number.isInteger(width) || !Number.isInteger(height)) {
      return Promise.reject(new ShellError('addFrame needs a canvas or an ImageData'));
    }
    const [operation, fields] = pixels
      ? ['addVideoPixels', {id, index, pixels: pixelsOf(image, width, height).data}]
      : ['addVideoFrame', {id, index, base64: pngOf(image)}];
    if (!runs.has(id)) runs.set(id, {unanswered: [], last: Promise.resolve(), failure: null});
    const run = runs.get(id);
    const handedOver = run.last.then(async () => {
      while (run.unanswered.length >= FRAMES_AHEAD) await run.unanswered[0];
      if (run.failure) throw run.failure;
      const answered = send(operation, fields).then(
        () => {},
        error => {
          run.failure ??= error;
        });
      run.unanswered.push(answered);
      answered.then(() => run.unanswered.splice(run.unanswered.indexOf(answered), 1));
    });
    run.last = handedOver.catch(() => {});
    return handedOver;
  }

  const shell = {
    inShell: channel !== null,
    capabilities: capabilities(target),
    // Whether export frames go as raw pixels (addFrame picks the way by itself).
    takesPixels: pixels !== null,
    call,
    addFrame,
    // Calls `listener(detail)` on each event of `name` (a key of EVENTS); returns the unsubscribe.
    on(name, listener) {
      const type = EVENTS[name];
      if (!type) throw new ShellError(`Unknown event "${name}"`);
      const handler = event => listener(event.detail);
      target.addEventListener(type, handler);
      return () => target.removeEventListener(type, handler);
    },
    // Answers the shell's save request (before the app quits or goes to the background) with
    // what `save()` returns or resolves to: saved unless it is false or fails. The shell waits
    // a few seconds at most. Returns the unsubscribe.
    onFlush(save) {
      const handler = async event => {
        const id = event.detail?.id;
        let ok = false;
        try {
          ok = (await save()) !== false;
        } catch {
          ok = false;
        }
        target.dispatchEvent(new CustomEvent('kadrix-flush-result', {detail: {id, ok}}));
      };
      target.addEventListener(EVENTS.flushRequest, handler);
      return () => target.removeEventListener(EVENTS.flushRequest, handler);
    },
    // How many calls wait for their reply.
    get pending() {
      let count = 0;
      for (const queue of waiting.values()) count += queue.length;
      return count;
    },
    // Stops listening and fails what still waits.
    close() {
      target.removeEventListener(RESULT, onResult);
      target.removeEventListener('pagehide', onPageHide);
      onPageHide();
    },
  };
  for (const operation of Object.keys(OPERATIONS)) {
    shell[operation] = fields => call(operation, fields);
  }
  return Object.freeze(shell);
}

// A channel for tests and browsers: records every message, answers through `answer(message)`
// (return the reply's fields, or an Error for a failed reply, or nothing for no reply) and lets
// the test send the shell's events with `emit(name, detail)`.
export function createStandIn({answer = () => ({}), target = globalThis} = {}) {
  const calls = [];
  const dispatch = (type, detail) => target.dispatchEvent(new CustomEvent(type, {detail}));
  const channel = {
    postMessage(message) {
      calls.push(JSON.parse(JSON.stringify(message)));
      if (OPERATIONS[message.operation] === 'none') return;
      const result = answer(message);
      if (result === undefined) return;
      const base = {id: message.id, operation: message.operation};
      const detail = result instanceof Error
        ? {...base, ok: false, error: result.message, transportError: result.transportError}
        : {...base, ok: true, ...result};
      queueMicrotask(() => dispatch(RESULT, detail));
    },
  };
  return {
    channel,
    calls,
    emit(name, detail = {}) {
      dispatch(EVENTS[name] ?? name, detail);
    },
    reply(detail) {
      dispatch(RESULT, detail);
    },
  };
}
