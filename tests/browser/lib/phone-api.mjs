// The phone-remote API under /api, faked inside the browser. `answer(call)` decides each reply
// ({status, body}); every call is recorded with its method, path, query, PIN header and JSON body.
export async function fakePhoneApi(page, answer) {
  const calls = [];
  await page.route(/\/api\//, async (route) => {
    const req = route.request();
    const url = new URL(req.url());
    const call = {
      method: req.method(),
      path: url.pathname.replace(/^\/api\//, ''),
      query: Object.fromEntries(url.searchParams),
      rawQuery: url.search,
      pin: req.headers()['x-pin'],
      type: req.headers()['content-type'],
      body: req.postData() ? JSON.parse(req.postData()) : undefined,
    };
    calls.push(call);
    const { status = 200, body = { ok: true } } = (await answer(call)) ?? {};
    await route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
  });
  return {
    calls,
    posts: () => calls.filter((c) => c.method === 'POST').map((c) => ({ path: c.path, body: c.body })),
    last: (p) => calls.filter((c) => c.path === p).at(-1),
  };
}
