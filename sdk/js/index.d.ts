// The types of the Trevolin shell's client module (index.js): every operation's fields and reply,
// every event's detail. Generated from the shell's bridge tables by sdk/generate.cpp; do not edit
// (cmake --build BUILD --target update-protocol writes it anew).

/** The screen the page shows. */
export type Screen = 'home' | 'editor';

/** The tab of the home screen. */
export type Page = 'home' | 'design' | 'feed' | 'community' | 'settings';

/** The editor's tool. */
export type Tool = 'shapes' | 'movement' | 'install' | 'pen' | 'effects';

/** The tab of the community page. */
export type CommunityTab = 'templates' | 'saved' | 'yours';

/** The section of the community's templates. */
export type CommunitySection = 'works' | 'plugins' | 'addons' | 'kits';

/** The icon of a content button. */
export type ButtonSymbol =
  | 'plus'
  | 'checkmark'
  | 'xmark'
  | 'puzzlepiece'
  | 'paperplane.fill'
  | 'square.and.arrow.down'
  | 'square.and.arrow.up'
  | 'doc.on.doc'
  | 'folder'
  | 'trash'
  | 'wand.and.stars'
  | 'arrow.clockwise'
  | 'arrow.down.circle'
  | 'arrow.up.doc'
  | 'link'
  | 'gearshape'
  | 'arrow.right'
  | 'person.crop.circle'
  | 'chart.bar';

/** What a tap on the native chrome asks the page to do. */
export type ChromeActionID =
  | 'page.home'
  | 'page.design'
  | 'page.feed'
  | 'page.community'
  | 'page.settings'
  | 'home.menu'
  | 'home.create'
  | 'home.import'
  | 'account.connect'
  | 'community.section.works'
  | 'community.section.plugins'
  | 'community.section.addons'
  | 'community.section.kits'
  | 'community.templates'
  | 'community.saved'
  | 'community.yours'
  | 'editor.back'
  | 'editor.undo'
  | 'editor.redo'
  | 'editor.layers'
  | 'editor.plugins'
  | 'editor.export'
  | 'editor.composition'
  | 'editor.workspace-settings'
  | 'tool.shapes'
  | 'tool.movement'
  | 'tool.install'
  | 'tool.pen'
  | 'tool.effects'
  | 'playback.expand'
  | 'playback.toggle'
  | 'playback.loop'
  | 'playback.previous'
  | 'playback.next';

/** The colour scheme: follow the desktop, light, dark (midnight is dark). */
export type Theme = 'system' | 'light' | 'dark' | 'midnight';

/** The language of the native texts and of number formats. */
export type Language = 'ru' | 'en' | 'uk';

/** The accent colour; every one is accepted and drawn as blue. */
export type Accent = 'blue' | 'violet' | 'mint' | 'rose';

/** What a publication is. */
export type PublicationKind = 'work' | 'plugin' | 'addon' | 'kit';

/** The action chosen in the main menu. */
export type MainMenuAction = 'create' | 'import' | 'templates' | 'plugin';

/** What the native chrome shows, as the page publishes it. */
export interface ChromeState {
  version: 1;
  /** a UUID naming the open document; "00000000-0000-0000-0000-000000000000" when none is */
  scopeID: string;
  screen: Screen;
  page: Page;
  /** at most 120 characters; the editor's title */
  title: string;
  /** the page shows a modal: the chrome takes no taps */
  modalOpen: boolean;
  /** the document is closing: the chrome takes no taps */
  closing: boolean;
  canUndo: boolean;
  canRedo: boolean;
  playing: boolean;
  loop: boolean;
  expanded: boolean;
  playbackVisible: boolean;
  activeTool: Tool;
  communityTab: CommunityTab;
  /** where the playback bar goes */
  playbackFrame?: ChromeFrame | null;
  /** where the section picker goes */
  communityFrame?: ChromeFrame | null;
  /** where the account button goes */
  accountFrame?: ChromeFrame | null;
  communitySection?: CommunitySection | null;
  /** at most 200 UTF-16 code units */
  communityQuery?: string | null;
  /** where the community search goes */
  communitySearchFrame?: ChromeFrame | null;
  /** at most 32, each id once; the whole state is at most 32 KB of JSON */
  contentButtons?: ContentButton[] | null;
}

/** A rectangle in the web view's CSS pixels where the page keeps room for a native control. */
export interface ChromeFrame {
  /** CSS pixels from the web view's left edge, at most 16384 away */
  x: number;
  /** CSS pixels from the web view's top edge, at most 16384 away */
  y: number;
  /** 0 to 16384 CSS pixels */
  width: number;
  /** 0 to 16384 CSS pixels */
  height: number;
}

/** A native button drawn over the page's content. */
export interface ContentButton {
  /** 1 to 64 of A-Z, a-z, 0-9, "-" and "_"; a tap sends it back in contentAction */
  id: string;
  /** 1 to 120 UTF-16 code units */
  label: string;
  symbol?: ButtonSymbol | null;
  /** not empty */
  frame: ChromeFrame;
  disabled: boolean;
  /** drawn in the accent colour */
  prominent: boolean;
  /** still tappable while the page is modal */
  modal: boolean;
}

/** The interface's theme, language and accent. */
export interface Preferences {
  theme: Theme;
  language: Language;
  accent: Accent;
}

/** The creator's public profile. */
export interface CreatorProfile {
  /** at most 64 UTF-16 code units, no control or format characters; empty: the Telegram name */
  displayName: string;
  /** at most 240 UTF-16 code units */
  bio: string;
  /** at most 64 UTF-16 code units: empty, "@name", "name" or a t.me link */
  telegramChannel: string;
}

/** How the creator's publications are doing. */
export interface CreatorStats {
  summary: CreatorStatsSummary;
  /** at most 50, in the order shown */
  items: CreatorStatsItem[];
  /** an internet date-time (RFC 3339) of at most 40 UTF-16 code units */
  trackingSince: string;
}

/** The creator's totals. */
export interface CreatorStatsSummary {
  /** 0 to 2^53 - 1 */
  publications: number;
  /** 0 to 2^53 - 1 */
  views: number;
  /** 0 to 2^53 - 1; installs and copies */
  installs: number;
  /** 0 to 2^53 - 1 */
  saves: number;
}

/** One publication and its counts. */
export interface CreatorStatsItem {
  /** 1 to 128 UTF-16 code units; kind and id name it once */
  id: string;
  /** 1 to 160 UTF-16 code units */
  title: string;
  kind: PublicationKind;
  /** 0 to 2^53 - 1 */
  views: number;
  /** 0 to 2^53 - 1 */
  installs: number;
  /** 0 to 2^53 - 1 */
  saves: number;
}

/** The project the user set up in the new-project sheet. */
export interface NewProject {
  /** what the user named the project */
  title: string;
  /** pixels */
  width: number;
  /** pixels */
  height: number;
  /** seconds */
  duration: number;
  /** frames per second */
  fps: number;
  /** a transparent background */
  transparent: boolean;
}

/** What the user chose in the main menu. */
export interface MainMenuChoice {
  action: MainMenuAction;
}

/** What every reply carries. */
export interface Reply<Name extends OperationName = OperationName> {
  /** the request's id */
  id: string;
  /** the request's operation */
  operation: Name;
  ok: true;
}

/** A reply that says no: a ShellError carries it. */
export interface FailedReply {
  /** the request's id */
  id: string;
  /** the request's operation */
  operation: string;
  ok: false;
  /** the message for the user */
  error: string;
  /** in the replies of the worker's operations: true only when an apiRequest's network failed (no connection, no host, timed out) */
  transportError?: boolean;
  /** saveFile only: the user closed the save dialog */
  cancelled?: true;
}

/** The fields each operation takes. */
export interface Requests {
  updateChrome: {
    state: ChromeState;
  };
  setPreferences: {
    preferences: Preferences;
  };
  presentNewProject: {
    /** the proposed title, at most 100 UTF-16 code units; empty or blank: "My animation" in the interface language */
    title: string;
  };
  presentMainMenu: Record<string, never>;
  presentCreatorProfile: {
    /** the scopeID of the published chrome state */
    scopeID: string;
    profile: CreatorProfile;
  };
  presentCreatorStats: {
    /** the scopeID of the published chrome state */
    scopeID: string;
    stats: CreatorStats;
  };
  pluginLinksReady: Record<string, never>;
  configureBackend: {
    /** an HTTPS origin without a path; kept across starts */
    baseUrl: string;
  };
  beginLogin: Record<string, never>;
  beginAppleLogin: Record<string, never>;
  beginGoogleLogin: Record<string, never>;
  apiRequest: {
    /** starts with "/"; the session's token goes with it */
    path: string;
    /** "GET" when left out */
    method?: string;
    /** the body as JSON text */
    bodyJson?: string;
  };
  openExternal: {
    /** an https link, or a Telegram link */
    url: string;
  };
  saveFile: {
    /** the file in Base64, a data URL's "...;base64," prefix allowed; under 180,000,000 characters */
    base64: string;
    /** the name offered; its folders are dropped */
    filename?: string;
  };
  startVideo: {
    /** the export's own id, the same in each of its calls */
    id: string;
    /** even, 16 to 1920 pixels */
    width: number;
    /** even, 16 to 1920 pixels */
    height: number;
    /** 1 to 60 */
    fps: number;
  };
  addVideoFrame: {
    /** the export's own id, the same in each of its calls */
    id: string;
    /** 0, 1, 2... in order; at most 36,000 frames */
    index: number;
    /** a PNG of the export's size in Base64 (a data URL is fine); under 24,000,000 characters */
    base64: string;
  };
  finishVideo: {
    /** the export's own id, the same in each of its calls */
    id: string;
    /** the name offered in the save dialog; ".mp4" is added */
    filename?: string;
  };
  cancelVideo: {
    /** the export's own id, the same in each of its calls */
    id: string;
  };
  addVideoPixels: {
    /** the export's own id, the same in each of its calls */
    id: string;
    /** 0, 1, 2... in order; at most 36,000 frames */
    index: number;
    /** the frame's straight RGBA rows, top to bottom, exactly width × height × 4 bytes (an ImageData's data) */
    pixels: Uint8ClampedArray | Uint8Array;
  };
}

/** What each operation resolves with. */
export interface Replies {
  updateChrome: undefined;
  setPreferences: Reply<'setPreferences'>;
  presentNewProject: Reply<'presentNewProject'> & {
    /** the user closed the sheet */
    cancelled?: true;
    /** unless cancelled */
    data?: NewProject;
  };
  presentMainMenu: Reply<'presentMainMenu'> & {
    /** the user closed the sheet */
    cancelled?: true;
    /** unless cancelled */
    data?: MainMenuChoice;
  };
  presentCreatorProfile: Reply<'presentCreatorProfile'> & {
    /** the user closed the sheet */
    cancelled?: true;
    /** the saved profile, unless cancelled */
    data?: CreatorProfile;
  };
  presentCreatorStats: Reply<'presentCreatorStats'> & {
    /** the user closed the sheet */
    cancelled?: true;
  };
  pluginLinksReady: undefined;
  configureBackend: Reply<'configureBackend'>;
  beginLogin: Reply<'beginLogin'>;
  beginAppleLogin: Reply<'beginAppleLogin'>;
  beginGoogleLogin: Reply<'beginGoogleLogin'>;
  apiRequest: Reply<'apiRequest'> & {
    /** the HTTP status; redirects are not followed */
    status: number;
    /** the JSON body, or {base64, mime} for another body (at most 100 MB) */
    data: unknown;
  };
  openExternal: Reply<'openExternal'>;
  saveFile: Reply<'saveFile'>;
  startVideo: Reply<'startVideo'>;
  addVideoFrame: Reply<'addVideoFrame'>;
  finishVideo: Reply<'finishVideo'> & {
    /** the MP4's size */
    bytes: number;
    /** the save dialog is open; its outcome comes as a saveFile reply with the export's id */
    saving: true;
  } & {saved: Promise<Replies['saveFile']>};
  cancelVideo: Reply<'cancelVideo'>;
  addVideoPixels: Reply<'addVideoPixels'>;
}

/** The detail of each event, by the name `on` takes. */
export interface Events {
  /** A control of the native chrome was used. */
  chromeAction: {
    version: 1;
    /** the scope the chrome showed */
    scopeID: string;
    action: ChromeActionID;
  };
  /** A content button was tapped. */
  contentAction: {
    version: 1;
    /** the scope the chrome showed */
    scopeID: string;
    /** the content button's id */
    id: string;
  };
  /** The native community search changed. */
  communitySearch: {
    version: 1;
    /** the scope the chrome showed */
    scopeID: string;
    /** the search text as typed, at most 200 UTF-16 code units */
    value: string;
  };
  /** The user picked a file to import (SVG, JSON project or AEP). */
  chromeImport: {
    version: 1;
    /** the scope the chrome showed */
    scopeID: string;
    /** the file's name, on success */
    filename?: string;
    /** an SVG or JSON file's text */
    text?: string;
    /** an AEP file's bytes in Base64 */
    base64?: string;
    /** why the file could not be read */
    error?: string;
  };
  /** The app was opened with a plugin link; sent after pluginLinksReady. */
  openPlugin: {
    /** the plugin's id from the link */
    id: string;
    /** the project site's origin */
    origin: string;
  };
  /** The window became active again. */
  nativeActive: Record<string, never>;
  /** A sign-in ended. */
  authChanged: {
    /** signed in */
    ok: boolean;
    /** why the sign-in ended without a session */
    error?: string;
  };
  /** Save now: the app is about to close. Unanswered after 8 seconds counts as not saved. */
  flushRequest: {
    /** answer with kadrix-flush-result carrying it and "ok" */
    id: string;
  };
}

export type OperationName = keyof Requests;
export type EventName = keyof Events;
/** The fields argument: optional where an operation needs none. */
type FieldsOf<K extends OperationName> = {} extends Requests[K] ? [fields?: Requests[K]] : [fields: Requests[K]];

export declare const NOT_IN_SHELL: string;
export declare const PAGE_GONE: string;
export declare const EVENTS: Readonly<Record<EventName, string>>;
export declare const OPERATIONS: Readonly<Record<OperationName, 'none' | 'reply' | 'export'>>;

/** A failed call: the shell said no (`reply`), or there was no shell to ask (`reply` null). */
export declare class ShellError extends Error {
  constructor(message: string, reply?: FailedReply | null);
  readonly reply: FailedReply | null;
  readonly error: string;
  readonly transportError: boolean;
}

/** The page flags the shell sets (`__kadrixNativeChrome` as `nativeChrome`...). */
export type Capabilities = Readonly<Record<string, boolean>>;
export declare function capabilities(scope?: object): Capabilities;

/** Where messages to the shell go: the page's `webkit.messageHandlers.kadrix`, or a stand-in. */
export interface Channel {
  postMessage(message: object): void;
}

/** The shell's pixel path: (id, index, pixels); thrown at once when it takes no more now. */
export type PixelChannel = (id: string, index: number, pixels: Uint8ClampedArray | Uint8Array) => void;

export interface Shell {
  readonly inShell: boolean;
  readonly capabilities: Capabilities;
  /** Whether export frames go as raw pixels ("addVideoPixels"); addFrame picks the way itself. */
  readonly takesPixels: boolean;
  /**
   * Adds frame `index` of export `id` from a canvas or an ImageData of the export's size: as raw
   * pixels where the shell takes them, else as a PNG ("addVideoFrame"). The image is read at
   * once; resolves once the frame is handed over with at most 2 of the export's frames
   * unanswered, so the page may draw the next meanwhile. A frame the shell refused makes the
   * export's next addFrame and finishVideo fail with the shell's error (finishVideo then waits
   * for every frame's reply and is not sent).
   */
  addFrame(frame: {
    id: string;
    index: number;
    image: HTMLCanvasElement | OffscreenCanvas | ImageData;
  }): Promise<void>;
  /** Any operation by name. */
  call<K extends OperationName>(operation: K, ...fields: FieldsOf<K>): Promise<Replies[K]>;
  /** Calls `listener` with each event's detail; returns the unsubscribe. */
  on<K extends EventName>(name: K, listener: (detail: Events[K]) => void): () => void;
  /** Answers the save request: saved unless `save` returns or resolves to false, or throws. */
  onFlush(save: () => unknown): () => void;
  /** How many calls wait for their reply. */
  readonly pending: number;
  /** Stops listening and fails what still waits. */
  close(): void;
  /** Publishes what the native chrome shows; sent again whenever it changes. */
  updateChrome(...fields: FieldsOf<'updateChrome'>): Promise<Replies['updateChrome']>;
  /** Applies and keeps the interface's theme, language and accent. */
  setPreferences(...fields: FieldsOf<'setPreferences'>): Promise<Replies['setPreferences']>;
  /** Opens the new-project sheet, on the home page of a document only. */
  presentNewProject(...fields: FieldsOf<'presentNewProject'>): Promise<Replies['presentNewProject']>;
  /** Opens the main menu, on the home page of a document only. */
  presentMainMenu(...fields: FieldsOf<'presentMainMenu'>): Promise<Replies['presentMainMenu']>;
  /** Opens the profile sheet on the settings or community page of the named scope. */
  presentCreatorProfile(...fields: FieldsOf<'presentCreatorProfile'>): Promise<Replies['presentCreatorProfile']>;
  /** Shows the statistics sheet on the settings or community page of the named scope. */
  presentCreatorStats(...fields: FieldsOf<'presentCreatorStats'>): Promise<Replies['presentCreatorStats']>;
  /** Declares that the page takes plugin links (openPlugin events); send it once per load. */
  pluginLinksReady(...fields: FieldsOf<'pluginLinksReady'>): Promise<Replies['pluginLinksReady']>;
  /** Sets the server that sign-in and apiRequest talk to. */
  configureBackend(...fields: FieldsOf<'configureBackend'>): Promise<Replies['configureBackend']>;
  /** Starts a Telegram sign-in; its outcome comes as authChanged. */
  beginLogin(...fields: FieldsOf<'beginLogin'>): Promise<Replies['beginLogin']>;
  /** Starts an Apple sign-in; its outcome comes as authChanged. */
  beginAppleLogin(...fields: FieldsOf<'beginAppleLogin'>): Promise<Replies['beginAppleLogin']>;
  /** Starts a Google sign-in; its outcome comes as authChanged. */
  beginGoogleLogin(...fields: FieldsOf<'beginGoogleLogin'>): Promise<Replies['beginGoogleLogin']>;
  /** Calls the configured server with the session's token. */
  apiRequest(...fields: FieldsOf<'apiRequest'>): Promise<Replies['apiRequest']>;
  /** Opens a link in the desktop's browser or app. */
  openExternal(...fields: FieldsOf<'openExternal'>): Promise<Replies['openExternal']>;
  /** Lets the user save a file; answered when the save dialog closes. */
  saveFile(...fields: FieldsOf<'saveFile'>): Promise<Replies['saveFile']>;
  /** Starts an MP4 export. */
  startVideo(...fields: FieldsOf<'startVideo'>): Promise<Replies['startVideo']>;
  /** Adds the export's next frame. */
  addVideoFrame(...fields: FieldsOf<'addVideoFrame'>): Promise<Replies['addVideoFrame']>;
  /** Writes the MP4 and opens the save dialog. */
  finishVideo(...fields: FieldsOf<'finishVideo'>): Promise<Replies['finishVideo']>;
  /** Ends the export and deletes what was written. */
  cancelVideo(...fields: FieldsOf<'cancelVideo'>): Promise<Replies['cancelVideo']>;
  /** Adds the export's next frame as raw pixels, without PNG or Base64: sent through window.__kadrixVideoPixels(id, index, pixels), which the shell defines when it takes them (the client module's addFrame does), never as a script message. An export takes its frames one way, PNG or pixels. */
  addVideoPixels(...fields: FieldsOf<'addVideoPixels'>): Promise<Replies['addVideoPixels']>;
}

export declare function createShell(options?: {
  channel?: Channel | null;
  target?: EventTarget;
  pixels?: PixelChannel | null;
}): Shell;

/** A channel for browsers and tests: records calls, answers them, sends events. */
export interface StandIn {
  readonly channel: Channel;
  readonly calls: Array<{operation: OperationName; id?: string; [field: string]: unknown}>;
  emit<K extends EventName>(name: K, detail?: Events[K]): void;
  reply(detail: Reply | FailedReply | Record<string, unknown>): void;
}
export declare function createStandIn(options?: {
  /** The reply's own fields, an Error for a failed reply, or nothing for no reply. */
  answer?: (message: {operation: OperationName; id?: string; [field: string]: unknown}) =>
    Record<string, unknown> | Error | undefined;
  target?: EventTarget;
}): StandIn;
