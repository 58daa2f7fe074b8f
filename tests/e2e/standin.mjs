// Loopback stand-ins for the HTTPS services the program reaches (the Messages API, the
// editor's CDN), so tests run without network and with the real URLs compiled in.
//
//   const standIn = await startStandIn({
//     hosts: {
//       "api.anthropic.com": async (request) => {
//         await sleep(10000, request.signal);        // a handler may hold its reply
//         return { status: 200, json: { content: [{ type: "text", text: "x^2" }] } };
//       },
//       "cdn.jsdelivr.net": (request) => ({ headers: { "Access-Control-Allow-Origin": "*" }, body: "…" }),
//     },
//   });
//   const session = await Session.start({ ...home.env, ...standIn.env });
//   … standIn.requests …
//   await standIn.stop();
//
// A handler gets { host, method, path, headers (lower-case names), body (Buffer), text(),
// json(), signal } and returns (or resolves with) a reply { status = 200, headers = {}, and one of
// body (string or Buffer) or json (any value, sent as application/json) }. Returning null
// drops the connection without an answer. A handler that throws answers 500 with its message.
// Replies carry no headers the handler did not give (no CORS header unless asked for).
// `signal` aborts when the client goes away or the stand-in stops; `sleep(ms, signal)` ends
// early then, so a held reply does not keep the test process alive.
//
// `env` holds https_proxy and HTTPS_PROXY naming the stand-in's CONNECT proxy; pass it to
// the program or the driver. Never set http_proxy: the driver's own loopback link breaks.
// `requests` lists every request in arrival order, as the handler saw it, plus `receivedAt`
// and, once answered, `answeredAt` (Date.now() values). `refused` lists CONNECT targets with
// no handler ("host:port"); such tunnels are answered 403. `stop()` ends every connection.
//
// Trust: the certificate is signed by the test CA of tests/support/with-test-ca.sh, which
// runs the test in a private mount namespace whose system CA bundle holds that CA. Wrap the
// test in it (tests/e2e/CMakeLists.txt does for every e2e file); without it this throws.
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

export const sleep = (ms, signal) =>
  new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const timer = setTimeout(resolve, ms);
    signal?.addEventListener("abort", () => {
      clearTimeout(timer);
      resolve();
    }, { once: true });
  });

const execFileP = promisify(execFile);

// A leaf certificate for every stand-in host, signed by the test CA.
async function leafCertificate(hosts) {
  const caDir = process.env.PENDRAKE_TEST_CA_DIR;
  if (!caDir) throw new Error("startStandIn needs the test CA: run under tests/support/with-test-ca.sh");
  const dir = mkdtempSync(join(tmpdir(), "pendrake-standin-"));
  try {
    const file = (name) => join(dir, name);
    await execFileP("openssl", ["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
      "-keyout", file("leaf.key"), "-out", file("leaf.csr"), "-subj", "/CN=Pendrake stand-in"]);
    writeFileSync(file("leaf.ext"), [
      `subjectAltName=${hosts.map((h) => `DNS:${h}`).join(",")}`,
      "basicConstraints=CA:FALSE",
      "keyUsage=critical,digitalSignature",
      "extendedKeyUsage=serverAuth",
      "",
    ].join("\n"));
    await execFileP("openssl", ["x509", "-req", "-in", file("leaf.csr"), "-CA", join(caDir, "ca.pem"),
      "-CAkey", join(caDir, "ca.key"), "-CAcreateserial", "-CAserial", file("ca.srl"), "-days", "2",
      "-out", file("leaf.pem"), "-extfile", file("leaf.ext")]);
    return { key: readFileSync(file("leaf.key")), cert: readFileSync(file("leaf.pem")) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function send(res, reply) {
  const headers = { ...(reply.headers ?? {}) };
  let body = reply.body ?? "";
  if (reply.json !== undefined) {
    body = JSON.stringify(reply.json);
    if (!Object.keys(headers).some((h) => h.toLowerCase() === "content-type")) {
      headers["Content-Type"] = "application/json";
    }
  }
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(String(body));
  headers["Content-Length"] = String(bytes.length);
  res.writeHead(reply.status ?? 200, headers);
  res.end(bytes);
}

export async function startStandIn({ hosts }) {
  const names = Object.keys(hosts);
  if (names.length === 0) throw new Error("startStandIn needs at least one host");
  const requests = [];
  const refused = [];
  const stopping = new AbortController();
  const sockets = new Set();
  const track = (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  };

  const tls = createHttpsServer({ ...(await leafCertificate(names)), ALPNProtocols: ["http/1.1"] });
  tls.on("request", (req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", async () => {
      const body = Buffer.concat(chunks);
      const gone = new AbortController();
      res.on("close", () => gone.abort());
      const seen = {
        host: (req.headers.host ?? "").replace(/:\d+$/, ""),
        method: req.method,
        path: req.url,
        headers: req.headers,
        body,
        text: () => body.toString("utf8"),
        json: () => JSON.parse(body.toString("utf8")),
        signal: AbortSignal.any([gone.signal, stopping.signal]),
        receivedAt: Date.now(),
      };
      requests.push(seen);
      const handler = hosts[seen.host];
      let reply;
      try {
        reply = handler ? await handler(seen) : { status: 421, body: `no stand-in for ${seen.host}` };
      } catch (e) {
        reply = { status: 500, body: String(e?.stack ?? e) };
      }
      seen.answeredAt = Date.now();
      if (reply === null) {
        req.socket.destroy();
      } else if (!res.destroyed) {
        send(res, reply);
      }
    });
  });
  tls.on("secureConnection", track);
  tls.on("tlsClientError", () => {});

  // The proxy: CONNECT to a stand-in host on 443 is tunnelled into the TLS server above.
  const proxy = createHttpServer((req, res) => {
    res.writeHead(405, { "Content-Type": "text/plain" });
    res.end("the stand-in only tunnels https (CONNECT)");
  });
  proxy.on("connection", track);
  proxy.on("connect", (req, socket, head) => {
    const target = req.url ?? "";
    const [host, port] = target.split(":");
    if (!hosts[host] || port !== "443") {
      refused.push(target);
      socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
    if (head?.length) socket.unshift(head);
    tls.emit("connection", socket);
  });
  await new Promise((resolve, reject) => {
    proxy.once("error", reject);
    proxy.listen(0, "127.0.0.1", resolve);
  });
  const url = `http://127.0.0.1:${proxy.address().port}`;

  return {
    env: { https_proxy: url, HTTPS_PROXY: url },
    requests,
    refused,
    async stop() {
      stopping.abort();
      for (const socket of sockets) socket.destroy();
      await new Promise((r) => proxy.close(r));
      tls.close();
    },
  };
}
