// The editor: picks a project, shows its map and style-sheet choices, keeps
// its settings in the project's settings file and redraws the map whenever
// the server reports a rebuilt style.

import * as api from './api.js';
import {Changes} from './changes.js';
import * as panels from './panels.js';
import {Preview} from './preview.js';
import {applyView, firstView, savedView} from './view.js';

const RENDERERS = ['mapnik', 'mapserver'];
const RENDERER_NAMES = {mapnik: 'Mapnik', mapserver: 'MapServer'};
const LAST_PROJECT_KEY = 'quorbel.lastProject';
const SAVE_DELAY_MS = 600;

const state = {
  projects: [],
  project: null,         // the open project's listing entry
  settings: {},          // its settings as read; keys of other tools are kept
  order: [],             // its style sheets in the order shown and sent
  selected: new Set(),   // the active ones
  renderer: 'mapnik',
  lastBuild: null,       // "updated_at" of the last successful build
  skipFirstNotice: false,
  applyingView: false,
  savedText: null,
  saveTimer: null,
};

function activeSheets() {
  return state.order.filter((name) => state.selected.has(name));
}

function unique(names) {
  return [...new Set(names.filter((n) => typeof n === 'string' && n !== ''))];
}

if (!window.L) {
  panels.setStatus('The map library is missing: install libjs-leaflet and build again.');
  throw new Error('Leaflet not loaded');
}

const map = window.L.map('map', {attributionControl: false});

const preview = new Preview(map, {
  urlFor(size, bbox) {
    const sheets = activeSheets();
    if (!state.project || state.applyingView || sheets.length === 0) return null;
    return api.mapURL(state.project, sheets, state.renderer, size, bbox);
  },
  onDrawn() {
    if (panels.problemShown() && document.getElementById('problem').dataset.kind === 'map') {
      panels.hideProblem();
    }
    panels.setStatus(`Drawn by ${RENDERER_NAMES[state.renderer]} at ${panels.timeText(new Date())}`);
  },
  onFailed(text) {
    // A build error is already shown from its notice; the map route only
    // repeats it.
    if (!panels.problemShown()) {
      panels.showProblem({kind: 'map', text, renderer: RENDERER_NAMES[state.renderer]}, state.order);
    }
  },
});

const changes = new Changes({
  onMessage: onNotice,
  onState: panels.setConnection,
});

function onNotice(message, first) {
  if ('updated_at' in message) {
    const hadProblem = panels.problemShown();
    const rebuilt = message.updated_at !== state.lastBuild;
    state.lastBuild = message.updated_at;
    panels.hideProblem();
    const skip = first && state.skipFirstNotice && !hadProblem;
    state.skipFirstNotice = false;
    if (!skip && (rebuilt || hadProblem)) preview.redraw();
    refreshProjects();
  } else if ('error' in message) {
    panels.showProblem(message, state.order);
  }
}

function openChanges() {
  const sheets = activeSheets();
  if (!state.project || sheets.length === 0) {
    changes.close();
    return;
  }
  // The map is drawn for the new choice at once; the notice that the new
  // socket sends first reports the same build.
  state.skipFirstNotice = true;
  changes.open(api.changesURL(state.project, sheets, state.renderer));
}

function redrawForChoice() {
  panels.renderSheets(state.order, state.selected, toggleSheet);
  panels.hideProblem();
  openChanges();
  preview.redraw();
  scheduleSave();
}

function toggleSheet(name, on) {
  if (on) state.selected.add(name);
  else state.selected.delete(name);
  redrawForChoice();
}

function chooseRenderer(renderer) {
  state.renderer = renderer;
  redrawForChoice();
}

function settingsToSave() {
  return {
    ...state.settings,
    ...savedView(map),
    renderer: state.renderer,
    selected_mss: activeSheets(),
  };
}

function scheduleSave() {
  if (!state.project) return;
  clearTimeout(state.saveTimer);
  state.saveTimer = setTimeout(saveSettings, SAVE_DELAY_MS);
}

async function saveSettings() {
  state.saveTimer = null;
  const project = state.project;
  if (!project) return;
  const settings = settingsToSave();
  const text = JSON.stringify(settings);
  if (text === state.savedText) return;
  try {
    await api.saveSettings(project, settings);
    state.savedText = text;
    state.settings = settings;
  } catch (err) {
    panels.setStatus(`The settings were not saved: ${err.message}`);
  }
}

map.on('moveend', () => {
  if (!state.applyingView) scheduleSave();
});

function showView(view) {
  state.applyingView = true;
  try {
    applyView(map, view);
  } finally {
    state.applyingView = false;
  }
}

async function openProject(project) {
  // A change not yet saved belongs to the project being left.
  if (state.saveTimer !== null) {
    clearTimeout(state.saveTimer);
    saveSettings();
  }
  changes.close();
  preview.clear();
  panels.hideProblem();
  state.project = project;
  state.lastBuild = null;
  const path = api.projectPath(project);
  history.replaceState(null, '', '#project=' + encodeURIComponent(path).replace(/%2F/g, '/'));
  try {
    localStorage.setItem(LAST_PROJECT_KEY, path);
  } catch {
    // Storage may be off; the address still names the project.
  }
  document.title = `${project.name || project.mml} – quorbel`;
  renderProjectList();

  let settings = {};
  try {
    settings = await api.readSettings(project);
  } catch (err) {
    panels.setStatus(`The settings could not be read: ${err.message}`);
  }
  let projectFile = null;
  if (!firstView(settings, null)) {
    try {
      projectFile = await api.readProjectFile(project);
    } catch {
      // Without the file's own view the map opens on the world.
    }
  }
  if (state.project !== project) return;

  state.settings = settings;
  state.savedText = JSON.stringify(settings);
  state.renderer = RENDERERS.includes(settings.renderer) ? settings.renderer : 'mapnik';
  state.order = unique([...(project.selected_mss || []), ...(project.available_mss || [])]);
  const saved = Array.isArray(settings.selected_mss) ? settings.selected_mss : null;
  state.selected = new Set((saved || project.selected_mss || []).filter((n) => state.order.includes(n)));

  panels.showProjectPanel(true);
  panels.renderRenderer(state.renderer, chooseRenderer);
  panels.renderSheets(state.order, state.selected, toggleSheet);
  showView(firstView(settings, projectFile));
  openChanges();
  preview.redraw();
}

function renderProjectList() {
  panels.renderProjects(state.projects, state.project && api.projectPath(state.project),
                        api.projectPath, openProject);
}

// The listing again after a rebuild: last changes, and style sheets that
// appeared since the project was opened.
async function refreshProjects() {
  let projects;
  try {
    projects = await api.listProjects();
  } catch {
    return;
  }
  state.projects = projects;
  if (state.project) {
    const path = api.projectPath(state.project);
    const fresh = projects.find((p) => api.projectPath(p) === path);
    if (fresh) {
      state.project = fresh;
      const order = unique([...state.order, ...(fresh.available_mss || [])]);
      if (order.length !== state.order.length) {
        state.order = order;
        panels.renderSheets(state.order, state.selected, toggleSheet);
      }
    }
  }
  renderProjectList();
}

// The project named in the address, else the last one opened, else the
// only one there is.
function initialProject() {
  const byPath = (path) => state.projects.find((p) => api.projectPath(p) === path);
  const named = new URLSearchParams(location.hash.slice(1)).get('project');
  if (named) {
    const p = byPath(named);
    if (p) return p;
    panels.setStatus(`There is no project ${named}.`);
  }
  let last = null;
  try {
    last = localStorage.getItem(LAST_PROJECT_KEY);
  } catch {
    // No storage: no last project.
  }
  return (last && byPath(last)) || (state.projects.length === 1 ? state.projects[0] : null);
}

window.addEventListener('hashchange', () => {
  const named = new URLSearchParams(location.hash.slice(1)).get('project');
  const p = state.projects.find((q) => api.projectPath(q) === named);
  if (p && (!state.project || api.projectPath(state.project) !== named)) openProject(p);
});

async function start() {
  map.fitWorld({animate: false});
  try {
    state.projects = await api.listProjects();
  } catch (err) {
    panels.setStatus(`The projects could not be listed: ${err.message}`);
    return;
  }
  renderProjectList();
  const project = initialProject();
  if (project) openProject(project);
}

start();
