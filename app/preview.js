// The map preview: one image of the whole view from the map route, asked for
// again after every move and every rebuild. One image per view costs one
// style lookup and one render, where tiles would cost a MapServer run each.
// A new image replaces the shown one only once it has loaded, so a failed
// render or a style with an error leaves the last good image in place.

const L = window.L;

export class Preview {
  // urlFor(size, bbox) gives the image's address, or null when there is
  // nothing to draw. onDrawn() is called when a new image shows; onFailed(text)
  // when the server refused one.
  constructor(map, {urlFor, onDrawn, onFailed}) {
    this.map = map;
    this.urlFor = urlFor;
    this.onDrawn = onDrawn;
    this.onFailed = onFailed;
    this.overlay = null;
    this.objectURL = null;
    this.stale = [];
    this.pending = null;
    this.sequence = 0;
    map.on('moveend resize', () => this.redraw());
  }

  // Drops the shown image (another project was opened).
  clear() {
    this.cancel();
    this.dropStale();
    if (this.overlay) this.overlay.remove();
    if (this.objectURL) URL.revokeObjectURL(this.objectURL);
    this.overlay = null;
    this.objectURL = null;
  }

  cancel() {
    if (this.pending) this.pending.abort();
    this.pending = null;
    this.sequence++;
  }

  async redraw() {
    this.cancel();
    const map = this.map;
    const size = map.getSize();
    if (size.x <= 0 || size.y <= 0) return;
    const bounds = map.getBounds();
    const sw = map.options.crs.project(bounds.getSouthWest());
    const ne = map.options.crs.project(bounds.getNorthEast());
    const url = this.urlFor(size, [sw.x, sw.y, ne.x, ne.y]);
    if (!url) return;

    const sequence = this.sequence;
    const pending = new AbortController();
    this.pending = pending;
    let blob;
    try {
      const response = await fetch(url, {cache: 'no-store', signal: pending.signal});
      if (!response.ok) {
        const text = (await response.text()).trim();
        if (sequence === this.sequence) this.onFailed(text || String(response.status));
        return;
      }
      blob = await response.blob();
    } catch (err) {
      if (err.name !== 'AbortError' && sequence === this.sequence) this.onFailed(String(err));
      return;
    }
    if (sequence !== this.sequence) return;
    this.pending = null;
    this.show(URL.createObjectURL(blob), bounds);
  }

  show(objectURL, bounds) {
    if (this.overlay) this.stale.push([this.overlay, this.objectURL]);
    const overlay = L.imageOverlay(objectURL, bounds, {interactive: false});
    this.overlay = overlay;
    this.objectURL = objectURL;
    overlay.once('load', () => {
      // An older image that loads late must not cover a newer one.
      if (overlay !== this.overlay) return;
      this.dropStale();
      this.onDrawn();
    });
    overlay.addTo(this.map);
  }

  dropStale() {
    for (const [overlay, url] of this.stale) {
      overlay.remove();
      URL.revokeObjectURL(url);
    }
    this.stale = [];
  }
}
