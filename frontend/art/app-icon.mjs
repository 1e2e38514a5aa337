// Draws the application icon: a small pink dragonling on a transparent field, 256x256
// RGBA. Writes app-icon.svg and app-icon.png beside this file and the copy the program
// uses for its window, resources/tolvaren-icon.png. Needs rsvg-convert (librsvg2-bin).
import { execFileSync } from 'node:child_process';
import { copyFileSync, writeFileSync } from 'node:fs';

const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
<defs>
  <radialGradient id="body" cx="0.4" cy="0.35" r="0.7">
    <stop offset="0" stop-color="#ffd3ea"/><stop offset="0.55" stop-color="#ff8cc6"/><stop offset="1" stop-color="#d9468f"/>
  </radialGradient>
  <radialGradient id="belly" cx="0.5" cy="0.3" r="0.8">
    <stop offset="0" stop-color="#fff3f9"/><stop offset="1" stop-color="#ffc2df"/>
  </radialGradient>
  <linearGradient id="wing" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#ffb3d9"/><stop offset="1" stop-color="#c93d84"/>
  </linearGradient>
  <radialGradient id="shadow"><stop offset="0" stop-color="#5a1438" stop-opacity="0.35"/><stop offset="1" stop-color="#5a1438" stop-opacity="0"/></radialGradient>
</defs>
<ellipse cx="128" cy="236" rx="78" ry="12" fill="url(#shadow)"/>
<!-- tail -->
<path d="M 176 196 C 214 200 232 178 226 152 C 238 168 240 196 222 212 C 204 226 180 222 166 212 Z" fill="url(#body)" stroke="#8e2059" stroke-width="5" stroke-linejoin="round"/>
<path d="M 226 152 l 14 -14 l 2 22 Z" fill="#ffe27a" stroke="#8e2059" stroke-width="4" stroke-linejoin="round"/>
<!-- wings -->
<path d="M 70 128 C 38 100 14 104 8 124 C 26 122 30 136 22 148 C 38 142 48 152 44 164 C 58 154 70 152 80 158 Z" fill="url(#wing)" stroke="#8e2059" stroke-width="5" stroke-linejoin="round"/>
<path d="M 186 128 C 218 100 242 104 248 124 C 230 122 226 136 234 148 C 218 142 208 152 212 164 C 198 154 186 152 176 158 Z" fill="url(#wing)" stroke="#8e2059" stroke-width="5" stroke-linejoin="round"/>
<!-- body -->
<path d="M 70 168 C 62 126 92 104 128 104 C 164 104 194 126 186 168 C 182 204 160 226 128 226 C 96 226 74 204 70 168 Z" fill="url(#body)" stroke="#8e2059" stroke-width="5"/>
<path d="M 98 170 C 98 148 112 138 128 138 C 144 138 158 148 158 170 C 158 196 146 212 128 212 C 110 212 98 196 98 170 Z" fill="url(#belly)"/>
<path d="M 104 160 h 48 M 101 176 h 54 M 104 192 h 48" stroke="#f3a3c9" stroke-width="3" stroke-linecap="round"/>
<!-- feet -->
<ellipse cx="96" cy="222" rx="22" ry="12" fill="url(#body)" stroke="#8e2059" stroke-width="5"/>
<ellipse cx="160" cy="222" rx="22" ry="12" fill="url(#body)" stroke="#8e2059" stroke-width="5"/>
<path d="M 84 226 v 6 M 96 228 v 6 M 108 226 v 6 M 148 226 v 6 M 160 228 v 6 M 172 226 v 6" stroke="#fff7fb" stroke-width="4" stroke-linecap="round"/>
<!-- arms -->
<path d="M 86 150 C 76 162 78 176 92 180" fill="none" stroke="#8e2059" stroke-width="14" stroke-linecap="round"/>
<path d="M 86 150 C 76 162 78 176 92 180" fill="none" stroke="#ff9fcf" stroke-width="7" stroke-linecap="round"/>
<path d="M 170 150 C 180 162 178 176 164 180" fill="none" stroke="#8e2059" stroke-width="14" stroke-linecap="round"/>
<path d="M 170 150 C 180 162 178 176 164 180" fill="none" stroke="#ff9fcf" stroke-width="7" stroke-linecap="round"/>
<!-- horns -->
<path d="M 88 52 C 80 30 84 14 96 6 C 94 24 100 38 108 48 Z" fill="#ffe27a" stroke="#8e2059" stroke-width="5" stroke-linejoin="round"/>
<path d="M 168 52 C 176 30 172 14 160 6 C 162 24 156 38 148 48 Z" fill="#ffe27a" stroke="#8e2059" stroke-width="5" stroke-linejoin="round"/>
<!-- head -->
<path d="M 48 92 C 48 52 84 36 128 36 C 172 36 208 52 208 92 C 208 130 174 148 128 148 C 82 148 48 130 48 92 Z" fill="url(#body)" stroke="#8e2059" stroke-width="5"/>
<path d="M 58 62 l -14 -14 l 22 4 Z M 198 62 l 14 -14 l -22 4 Z" fill="#ff8cc6" stroke="#8e2059" stroke-width="4" stroke-linejoin="round"/>
<path d="M 114 40 l 14 -14 l 14 14 Z" fill="#ff6fb3" stroke="#8e2059" stroke-width="4" stroke-linejoin="round"/>
<!-- eyes -->
<ellipse cx="98" cy="88" rx="20" ry="24" fill="#2b0b1e"/>
<ellipse cx="158" cy="88" rx="20" ry="24" fill="#2b0b1e"/>
<ellipse cx="98" cy="92" rx="13" ry="16" fill="#6a2bd1"/>
<ellipse cx="158" cy="92" rx="13" ry="16" fill="#6a2bd1"/>
<circle cx="91" cy="79" r="7" fill="#ffffff"/>
<circle cx="151" cy="79" r="7" fill="#ffffff"/>
<circle cx="104" cy="100" r="3" fill="#ffffff"/>
<circle cx="164" cy="100" r="3" fill="#ffffff"/>
<!-- cheeks, nostrils, smile -->
<ellipse cx="72" cy="112" rx="12" ry="7" fill="#ff5fa8" opacity="0.55"/>
<ellipse cx="184" cy="112" rx="12" ry="7" fill="#ff5fa8" opacity="0.55"/>
<circle cx="120" cy="112" r="2.5" fill="#8e2059"/>
<circle cx="136" cy="112" r="2.5" fill="#8e2059"/>
<path d="M 110 124 C 120 134 136 134 146 124" fill="none" stroke="#8e2059" stroke-width="5" stroke-linecap="round"/>
<path d="M 120 129 l 4 7 l 4 -6" fill="#ffffff" stroke="#8e2059" stroke-width="2" stroke-linejoin="round"/>
</svg>
`;

const here = new URL('.', import.meta.url);
writeFileSync(new URL('app-icon.svg', here), svg);
const png = execFileSync('rsvg-convert', ['--width', '256', '--height', '256', '--format', 'png'], { input: svg });
writeFileSync(new URL('app-icon.png', here), png);
copyFileSync(new URL('app-icon.png', here), new URL('../../resources/tolvaren-icon.png', here));
console.log('application icon written');
