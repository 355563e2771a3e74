// What the editor shows beside and over the map: the project list, the
// renderer and style-sheet choices, the problem box and the status line.

const byId = (id) => document.getElementById(id);

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

const pad = (n) => String(n).padStart(2, '0');

// "2026-12-31 22:44" in the browser's zone; a dash for the zero time of a
// project whose files could not be read.
export function changeText(rfc3339) {
  const t = new Date(rfc3339);
  if (isNaN(t) || t.getUTCFullYear() <= 1) return '–';
  return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())} ` +
      `${pad(t.getHours())}:${pad(t.getMinutes())}`;
}

export function timeText(t) {
  return `${pad(t.getHours())}:${pad(t.getMinutes())}:${pad(t.getSeconds())}`;
}

export function renderProjects(projects, openPath, pathOf, onPick) {
  const list = byId('projects');
  list.replaceChildren();
  for (const p of projects) {
    const button = element('button', 'project');
    button.type = 'button';
    button.dataset.path = pathOf(p);
    if (button.dataset.path === openPath) button.setAttribute('aria-current', 'true');
    button.append(element('span', 'name', p.name || p.mml),
                  element('span', 'folder', p.base === '.' ? p.mml : `${p.base}/${p.mml}`),
                  element('span', 'changed', changeText(p.last_change)));
    button.title = `last change ${changeText(p.last_change)}`;
    button.addEventListener('click', () => onPick(p));
    const item = element('li');
    item.append(button);
    list.append(item);
  }
  const note = byId('projects-note');
  note.hidden = projects.length > 0 && openPath !== null;
  note.textContent = projects.length === 0 ?
      'No project (.mml) in the styles directory or one level below it.' :
      'Choose a project.';
}

export function showProjectPanel(shown) {
  byId('project-panel').hidden = !shown;
}

export function renderRenderer(renderer, onChoose) {
  for (const input of document.querySelectorAll('#renderer input')) {
    input.checked = input.value === renderer;
    input.onchange = () => input.checked && onChoose(input.value);
  }
}

export function renderSheets(order, selected, onToggle) {
  const list = byId('sheets');
  list.replaceChildren();
  for (const name of order) {
    const box = element('input');
    box.type = 'checkbox';
    box.checked = selected.has(name);
    box.addEventListener('change', () => onToggle(name, box.checked));
    const label = element('label');
    label.append(box, element('span', null, name));
    const item = element('li');
    item.append(label);
    list.append(item);
  }
  byId('sheets-note').hidden = selected.size > 0;
}

// The style sheet's name as the project lists it, where the server's path
// ends in one; the path itself otherwise.
function sheetName(path, sheets) {
  for (const name of sheets) {
    if (path === name || path.endsWith('/' + name)) return name;
  }
  return path;
}

// A change notice's error, or the map route's refusal (kind "map").
export function showProblem(problem, sheets) {
  const box = byId('problem');
  const files = byId('problem-files');
  files.replaceChildren();
  box.title = '';
  let title, where = '', text = '';
  if (problem.kind === 'map') {
    title = 'The map could not be drawn';
    text = problem.text;
    // The server keeps the renderer's own message for its log.
    if (text === 'internal error') {
      where = `${problem.renderer} failed; the server's log says why.`;
    }
  } else if (problem.filename !== undefined) {
    title = 'Syntax error';
    where = `${sheetName(problem.filename, sheets)}, line ${problem.line}, column ${problem.column}`;
    text = problem.error;
    box.title = problem.full_error || '';
  } else if (problem.error === 'missing files') {
    title = 'Missing files';
    for (const name of problem.files || []) files.append(element('li', null, name));
  } else {
    title = 'The style could not be built';
    text = problem.error;
  }
  byId('problem-title').textContent = title;
  byId('problem-where').textContent = where;
  byId('problem-where').hidden = !where;
  byId('problem-text').textContent = text;
  byId('problem-text').hidden = !text;
  files.hidden = files.children.length === 0;
  box.dataset.kind = problem.kind || 'build';
  box.hidden = false;
}

export function hideProblem() {
  byId('problem').hidden = true;
}

export function problemShown() {
  return !byId('problem').hidden;
}

export function setStatus(text) {
  byId('status').textContent = text;
}

const CONNECTION_TEXT = {live: 'live', connecting: 'connecting…', offline: ''};

export function setConnection(state) {
  const e = byId('connection');
  e.textContent = CONNECTION_TEXT[state] ?? state;
  e.dataset.state = state;
}
