// The page: one view at a time, chosen by the address's fragment (#/, #/albums, #/track/ID,
// #/album/ID), so that the browser's back button and bookmarks work without server routes.
import { el } from './format.js';
import { showLibrary, showAlbums } from './library.js';
import { showTrack } from './track.js';
import { showAlbum } from './album.js';

const view = document.getElementById('view');
let current = null;  // the view's clean-up (stops playback, drops timers)

async function route() {
  if (current) current();
  current = null;
  view.replaceChildren();
  const hash = location.hash || '#/';
  let match;
  try {
    if ((match = hash.match(/^#\/track\/([0-9a-f]{16})$/))) current = await showTrack(view, match[1]);
    else if ((match = hash.match(/^#\/album\/([0-9a-f]{16})$/))) current = await showAlbum(view, match[1]);
    else if (hash === '#/albums') current = await showAlbums(view);
    else current = await showLibrary(view);
  } catch (error) {
    view.replaceChildren(el('p', { class: 'error', role: 'alert' }, error.message));
  }
}

window.addEventListener('hashchange', route);
route();
