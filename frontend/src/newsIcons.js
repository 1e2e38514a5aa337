import crowd from '../art/icons/news-1.png?inline';
import blade from '../art/icons/news-2.png?inline';
import portrait from '../art/icons/news-3.png?inline';
import hammer from '../art/icons/news-4.png?inline';

// Inlined as data URLs so a news card never waits on a second request.
export const newsIcons = { 1: crowd, 2: blade, 3: portrait, 4: hammer };

/** Any IconID the page has no picture for falls back to the first icon. */
export function newsIconFor(iconId) {
  return iconId === 1 || iconId === 2 || iconId === 3 || iconId === 4 ? newsIcons[iconId] : newsIcons[1];
}
