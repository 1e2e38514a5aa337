// The game server's paths the page asks for. The back end joins each to the server's origin
// and refuses anything that is not a plain path on it; the server's operators publish these.
export const INFO_PATH = '/client/info.php';
export const NEWS_PATH = '/get_news_short.php';
export const MANIFEST_PATH = '/client/manifest.php';
