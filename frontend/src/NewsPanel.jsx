import { useEffect, useState } from 'react';
import { callApp, failureText } from './bridge.js';
import { useMounted } from './hooks.js';
import { newsIconFor } from './newsIcons.js';
import { NEWS_PATH } from './serverPaths.js';

export function NewsPanel() {
  const [items, setItems] = useState([]);
  const [loading, setLoading] = useState(true);
  const [errorText, setErrorText] = useState(null);
  const mounted = useMounted();

  useEffect(() => {
    callApp('GetNews', NEWS_PATH)
      .then(
        (list) => {
          if (!mounted()) return;
          setItems(Array.isArray(list) ? list : []);
          setErrorText(null);
        },
        (failure) => mounted() && setErrorText(failureText(failure)),
      )
      .finally(() => mounted() && setLoading(false));
  }, [mounted]);

  let body;
  if (loading) {
    body = <p className="text-sm dim-80">Loading news…</p>;
  } else if (errorText) {
    body = <p className="text-sm text-error">{'Error: ' + errorText}</p>;
  } else {
    // Focusable so that the keyboard can scroll it: its cards hold nothing to tab to.
    body = (
      <div className="news-box text-sm" data-testid="news-box" role="region" aria-label="News list" tabIndex={0}>
        {items.length === 0 ? (
          <p className="dim-70">No news available.</p>
        ) : (
          items.map((item, index) => <NewsCard key={index} item={item} />)
        )}
      </div>
    );
  }

  return (
    <section className="skin-panel panel-body" aria-label="News">
      <h2 className="card-title">TOLVAREN NEWS &amp; EVENTS</h2>
      {body}
    </section>
  );
}

function NewsCard({ item }) {
  const description = item?.Description == null ? '' : String(item.Description);
  return (
    <article className="news-card">
      <img className="news-icon" src={newsIconFor(item?.IconID)} alt="" />
      <div className="news-text">
        <div className="news-top">
          <span className="news-title semibold">Update</span>
          <span className="news-date text-xs dim-70">{new Date(item?.CreatedAt).toLocaleDateString()}</span>
        </div>
        {/* Plain text on purpose: news comes from the server and is never markup. */}
        <p className="news-description dim-80">{description}</p>
      </div>
    </article>
  );
}
