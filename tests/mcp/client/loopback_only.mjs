// Loaded into every Node process of the client tests: a connection to anything but the loopback
// address is refused, and its target is written to $QV_OUTSIDE_LOG for the test to report.
import { appendFileSync } from "node:fs";
import net from "node:net";

const log = process.env.QV_OUTSIDE_LOG;
const isLoopback = (host) =>
  host === undefined || host === "localhost" || /^127\./.test(host) || host === "::1" || host === "[::1]";

const connect = net.Socket.prototype.connect;
net.Socket.prototype.connect = function guardedConnect(...args) {
  // Node passes its own normalised [options, callback] pair, or (options) / (port, host).
  const first = Array.isArray(args[0]) ? args[0][0] : args[0];
  const options = typeof first === "object" && first !== null ? first : { port: first, host: args[1] };
  if (!options.path && !isLoopback(options.host)) {
    if (log) appendFileSync(log, `${options.host}:${options.port}\n`);
    throw new Error(`connection beyond the loopback address refused: ${options.host}:${options.port}`);
  }
  return connect.apply(this, args);
};
