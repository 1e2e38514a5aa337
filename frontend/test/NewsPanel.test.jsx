import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { NewsPanel } from '../src/NewsPanel.jsx';
import { newsIcons } from '../src/newsIcons.js';
import { deferred, flush, installBridge } from './bridge.js';

const item = (fields) => ({ CreatedAt: '2026-03-14T09:30:00Z', IconID: 1, Description: 'Patch notes', ...fields });

async function showNews(answer) {
  const bridge = installBridge({
    GetNews: vi.fn(() => (answer?.rejects !== undefined ? Promise.reject(answer.rejects) : Promise.resolve(answer))),
  });
  const view = render(<NewsPanel />);
  await flush();
  return { ...view, bridge };
}

describe('NewsPanel', () => {
  it('asks once for the news and shows the loading line until the answer', async () => {
    const news = deferred();
    const bridge = installBridge({ GetNews: vi.fn(() => news.promise) });
    const view = render(<NewsPanel />);
    expect(screen.getByText('Loading news…')).toBeTruthy();
    view.rerender(<NewsPanel />);
    await flush(news.resolve([item()]));
    expect(screen.queryByText('Loading news…')).toBeNull();
    expect(bridge.app.GetNews).toHaveBeenCalledTimes(1);
    expect(bridge.app.GetNews).toHaveBeenCalledWith('/get_news_short.php');
  });

  it.each([
    ['an empty list', [], 'No news available.'],
    ['a null answer', null, 'No news available.'],
    ['an answer that is not a list', { NewsShort: [] }, 'No news available.'],
    ['a rejected call', { rejects: 'news http 502' }, 'Error: news http 502'],
    ['a thrown Error', { rejects: new Error('bridge gone') }, 'Error: bridge gone'],
    ['a failure with an empty text', { rejects: '' }, 'No news available.'],
  ])('shows %s as "%s"', async (_, answer, shown) => {
    await showNews(answer);
    expect(screen.getByText(shown)).toBeTruthy();
    // The list box is a named region that Tab reaches, so that the keyboard can scroll it.
    const box = screen.queryByRole('region', { name: 'News list' });
    if (shown.startsWith('Error: ')) expect(box).toBeNull();
    else expect([box.classList.contains('news-box'), box.tabIndex]).toEqual([true, 0]);
  });

  it('draws one card per item in order, with title, local date and plain-text description', async () => {
    const items = [
      item({ Description: '<b>Double XP</b> weekend\n  starts Friday', CreatedAt: '2026-05-01T23:30:00Z' }),
      item({ Description: 'Second', CreatedAt: 'not a date' }),
    ];
    const { container } = await showNews(items);
    const cards = container.querySelectorAll('.news-card');
    expect(cards).toHaveLength(2);
    expect([...cards].map((c) => c.querySelector('.news-title').textContent)).toEqual(['Update', 'Update']);
    const first = cards[0].querySelector('.news-description');
    expect(first.textContent).toBe('<b>Double XP</b> weekend\n  starts Friday');
    expect(first.querySelector('b')).toBeNull();
    expect(cards[0].querySelector('.news-date').textContent).toBe(
      new Date('2026-05-01T23:30:00Z').toLocaleDateString(),
    );
    expect(cards[1].querySelector('.news-date').textContent).toBe('Invalid Date');
  });

  it.each([
    [1, 1],
    [2, 2],
    [3, 3],
    [4, 4],
    [0, 1],
    [9, 1],
    [255, 1],
    [undefined, 1],
    ['2', 1],
  ])('IconID %s shows icon %s', async (iconId, shown) => {
    const { container } = await showNews([item({ IconID: iconId })]);
    const img = container.querySelector('.news-icon');
    expect(img.getAttribute('src')).toBe(newsIcons[shown]);
    expect(img.getAttribute('alt')).toBe('');
  });

  it('carries four distinct inlined PNG icons', () => {
    const sources = [1, 2, 3, 4].map((id) => newsIcons[id]);
    expect(new Set(sources).size).toBe(4);
    for (const src of sources) expect(src).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);
  });
});
