// The chat dialog's pure parts: the model hint, the request body, the reading of the assistant's
// event stream into one message, and the texts the dialog shows.
export const DEFAULT_MODEL_SERVER_URL = 'http://localhost:11434';
export const DEFAULT_TURN_LIMIT = 15;

const GOOD_TOOL_MODELS = ['qwen2.5', 'qwen3', 'llama3.1', 'llama3.2', 'llama3.3', 'mistral-nemo', 'mistral-small',
  'command-r', 'firefunction'];
const WEAK_TOOL_MODELS = ['mistral:7', 'mistral:latest', 'codellama', 'phi3', 'gemma:7'];

export function capabilityHint(model) {
  if (!model) return '';
  const name = model.toLowerCase();
  if (GOOD_TOOL_MODELS.some((m) => name.includes(m))) return '';
  if (!WEAK_TOOL_MODELS.some((m) => name.includes(m))) return '';
  return `⚠ ${model} has limited tool-calling support and may describe steps instead of executing them. `
    + 'For best results try: qwen2.5, llama3.2, or mistral-nemo.';
}

// The POST body of one turn: every finished user and assistant message, the new one last.
export function streamBody({ model, messages, url, maxIterations, guidelines }) {
  const body = {
    model,
    messages: messages.filter((m) => m.role === 'user' || m.role === 'assistant')
      .map((m) => ({ role: m.role, content: m.content })),
    ollama_url: url,
    max_iterations: maxIterations,
  };
  const extra = typeof guidelines === 'string' ? guidelines.trim() : '';
  if (extra) body.system_append = extra;
  return body;
}

export function newAssistantMessage() {
  return { role: 'assistant', content: '', toolCalls: [], changes: [], stats: null };
}

// Splits received text at line feeds; the unfinished rest is kept for the next chunk.
export function takeLines(pending, chunk) {
  const lines = (pending + chunk).split('\n');
  return { lines, rest: lines.pop() };
}

// Applies one "data: " line to the message; returns the tokens to add to the conversation total.
export function applyEventLine(message, line) {
  if (!line.startsWith('data: ')) return 0;
  let event;
  try {
    event = JSON.parse(line.slice(6));
  } catch {
    return 0;
  }
  switch (event?.type) {
    case 'turn_stats':
      message.stats = {
        promptTokens: event.prompt_tokens, outputTokens: event.output_tokens, totalTokens: event.total_tokens,
        elapsedMs: event.elapsed_ms, tokPerSec: event.tok_per_sec,
      };
      return event.total_tokens || 0;
    case 'text_delta':
      message.content += event.content ?? '';
      return 0;
    case 'tool_start':
      message.toolCalls.push({ tool: event.tool, args: event.args, result: '', status: 'running' });
      return 0;
    case 'tool_done': {
      const call = [...message.toolCalls].reverse().find((c) => c.tool === event.tool && c.status === 'running');
      if (call) Object.assign(call, { result: event.result, status: 'done' });
      return 0;
    }
    case 'changes_summary':
      if (Array.isArray(event.changes) && event.changes.length) message.changes.push(...event.changes);
      return 0;
    case 'error':
      message.role = 'error';
      message.content = event.message;
      return 0;
    default:
      return 0;
  }
}

export function markStopped(message) {
  if (message.content || message.toolCalls.length) {
    message.content = message.content ? `${message.content}\n\n_(stopped by user)_` : '_(stopped by user)_';
  } else {
    message.content = '_(stopped)_';
  }
}

const SEPARATOR = ' \u00a0·\u00a0 ';

export function statsLine(stats, locale) {
  const n = (v) => Number(v || 0).toLocaleString(locale);
  let line = ` ⏱ ${(Number(stats.elapsedMs || 0) / 1000).toFixed(1)}s${SEPARATOR}📊 ${n(stats.promptTokens)} in + `
    + `${n(stats.outputTokens)} out = ${n(stats.totalTokens)} tokens `;
  if (stats.tokPerSec) line += `${SEPARATOR}${stats.tokPerSec} tok/s`;
  return line;
}

// The model-list answer's failure text, or null for a usable answer.
export function modelListError(status, body, serverAddress, url) {
  if (status === 401) return 'MCP server rejected the bearer token. Open Preferences → MCP Server to regenerate.';
  if (status === 403) {
    return body?.error || `Ollama URL '${url}' is not local. Enable "Allow non-localhost Ollama servers" in Preferences.`;
  }
  if (status === 502) return `Cannot reach Ollama at ${url} — is it running?`;
  if (status >= 200 && status <= 299) return null;
  return `MCP returned HTTP ${status}.`;
}

export function cannotReachServer(serverAddress) {
  return `Cannot reach Quorvane MCP server at ${serverAddress}. Open Preferences → MCP Server and click Start.`;
}
