// The server's editor API. Every address is relative to the editor's own
// (/quorbel/), so the editor works under whatever host and port serve it.

const API = new URL('../api/v1/', document.baseURI);

// A project's file path below the styles directory, as the address of the
// editor names it: "town/project.mml", or "project.mml" at the top level.
export function projectPath(project) {
  const dir = project.base && project.base !== '.' ? project.base + '/' : '';
  return dir + project.mml;
}

function projectFileURL(project, name) {
  const dir = project.base && project.base !== '.' ? project.base + '/' : '';
  const path = (dir + name).split('/').map(encodeURIComponent).join('/');
  return new URL('projects/' + path, API);
}

async function failure(response) {
  const text = (await response.text()).trim();
  return new Error(text || response.status + ' ' + response.statusText);
}

export async function listProjects() {
  const response = await fetch(new URL('projects', API), {cache: 'no-store'});
  if (!response.ok) throw await failure(response);
  const body = await response.json();
  return body.projects || [];
}

// The project file itself, for its own "center" and "bounds".
export async function readProjectFile(project) {
  const response = await fetch(projectFileURL(project, project.mml), {cache: 'no-store'});
  if (!response.ok) throw await failure(response);
  return response.json();
}

// The editor's settings beside the project; {} when there are none yet.
export async function readSettings(project) {
  const response = await fetch(projectFileURL(project, project.qbp), {cache: 'no-store'});
  if (response.status === 404) return {};
  if (!response.ok) throw await failure(response);
  const settings = await response.json();
  return settings && typeof settings === 'object' && !Array.isArray(settings) ? settings : {};
}

export async function saveSettings(project, settings) {
  const response = await fetch(projectFileURL(project, project.qbp), {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(settings, null, 2) + '\n',
  });
  if (!response.ok) throw await failure(response);
}

// The form values that name a project and its active style sheets, shared by
// the map images and the change notices.
function styleParams(params, project, sheets) {
  params.set('mml', project.mml);
  params.set('mss', sheets.join(','));
  params.set('base', project.base || '.');
}

// The image of bbox (EPSG:3857 metres: min x, min y, max x, max y) at the
// given size in pixels.
export function mapURL(project, sheets, renderer, size, bbox) {
  const params = new URLSearchParams();
  styleParams(params, project, sheets);
  params.set('WIDTH', String(size.x));
  params.set('HEIGHT', String(size.y));
  params.set('BBOX', bbox.join(','));
  // 24 bits: a palette image would shift the style's colours.
  params.set('FORMAT', 'image/png; mode=24bit');
  params.set('RENDERER', renderer);
  return new URL('map?' + params, API);
}

export function changesURL(project, sheets, renderer) {
  const params = new URLSearchParams();
  styleParams(params, project, sheets);
  params.set('renderer', renderer);
  const url = new URL('changes?' + params, API);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return url;
}
