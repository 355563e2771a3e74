// Where the map of a project opens: the view saved in its settings, else
// the project file's own "center" ([lon, lat, zoom]) or "bounds"
// ([west, south, east, north]), else the whole world.

function numbers(value, count) {
  return Array.isArray(value) && value.length >= count &&
      value.slice(0, count).every((v) => typeof v === 'number' && Number.isFinite(v));
}

// {center: [lat, lon], zoom} or {bounds: [[south, west], [north, east]]},
// or null for the whole world.
export function firstView(settings, projectFile) {
  if (numbers(settings.center, 2) && typeof settings.zoom === 'number') {
    return {center: [settings.center[1], settings.center[0]], zoom: settings.zoom};
  }
  const file = projectFile || {};
  if (numbers(file.center, 3)) {
    return {center: [file.center[1], file.center[0]], zoom: file.center[2]};
  }
  if (numbers(file.bounds, 4)) {
    const [w, s, e, n] = file.bounds;
    return {bounds: [[s, w], [n, e]]};
  }
  return null;
}

// The settings' form of the map's view: centre as [lon, lat] like the
// project file's, rounded to what a screen pixel can show.
export function savedView(map) {
  const c = map.getCenter();
  const round = (v) => Math.round(v * 1e6) / 1e6;
  return {center: [round(c.lng), round(c.lat)], zoom: map.getZoom()};
}

export function applyView(map, view) {
  if (!view) {
    map.fitWorld({animate: false});
  } else if (view.bounds) {
    map.fitBounds(view.bounds, {animate: false});
  } else {
    map.setView(view.center, view.zoom, {animate: false});
  }
}
