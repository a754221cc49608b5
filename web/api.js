// The server's JSON API. Every request is same-origin; the token, when the server asks for one,
// travels in the cookie the page's address set.
export async function getJson(path, params = {}) {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    if (value !== undefined && value !== null && value !== '') query.set(name, value);
  }
  const url = query.toString() ? `${path}?${query}` : path;
  const response = await fetch(url, { credentials: 'same-origin' });
  let body = null;
  try {
    body = await response.json();
  } catch {
    throw new Error(`${url}: the server answered ${response.status} without JSON`);
  }
  if (!response.ok) throw new Error(`${url}: ${body && body.error ? body.error : response.status}`);
  return body;
}

export function audioUrl(id) {
  return `/api/tracks/${encodeURIComponent(id)}/audio`;
}
