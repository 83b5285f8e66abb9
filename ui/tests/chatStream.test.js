import { describe, it, expect } from 'vitest';
import {
  capabilityHint, streamBody, newAssistantMessage, takeLines, applyEventLine, markStopped, statsLine, modelListError,
} from '../src/dialogs/chat/chatStream.js';

const data = (event) => `data: ${JSON.stringify(event)}`;

describe('chat stream reading', () => {
  it('builds one reply from the events, matching each tool_done to the latest running call of its name', () => {
    const message = newAssistantMessage();
    const total = [
      data({ type: 'thinking' }),
      data({ type: 'turn_stats', prompt_tokens: 1000, output_tokens: 20, total_tokens: 1020, elapsed_ms: 2400, tok_per_sec: 8 }),
      data({ type: 'text_delta', content: 'A' }),
      data({ type: 'tool_start', tool: 'get_tree', args: {} }),
      data({ type: 'tool_start', tool: 'get_tree', args: { compact: true } }),
      data({ type: 'tool_done', tool: 'get_tree', result: 'second' }),
      data({ type: 'tool_done', tool: 'other', result: 'ignored' }),
      data({ type: 'changes_summary', changes: [{ icon: '▶', path: ['a.log'], action: 'ran', node_id: 'root' }] }),
      'data: {broken',
      ': keep-alive',
      data({ type: 'text_delta', content: 'B' }),
      data({ type: 'done' }),
    ].reduce((sum, line) => sum + applyEventLine(message, line), 0);
    expect(total).toBe(1020);
    expect(message.content).toBe('AB');
    expect(message.toolCalls.map((c) => [c.status, c.result])).toEqual([['running', ''], ['done', 'second']]);
    expect(message.changes).toHaveLength(1);
    expect(statsLine(message.stats, 'en-US')).toBe(' ⏱ 2.4s \u00a0·\u00a0 📊 1,000 in + 20 out = 1,020 tokens  \u00a0·\u00a0 8 tok/s');

    applyEventLine(message, data({ type: 'error', message: 'Cannot reach Ollama: refused' }));
    expect([message.role, message.content]).toEqual(['error', 'Cannot reach Ollama: refused']);
  });

  it('keeps an unfinished line for the next chunk', () => {
    const first = takeLines('', 'data: {"a":1}\n\ndata: {"typ');
    expect(first.lines).toEqual(['data: {"a":1}', '']);
    expect(takeLines(first.rest, 'e":"done"}\n').lines).toEqual(['data: {"type":"done"}']);
  });

  it('marks a stopped reply by what had arrived', () => {
    const empty = newAssistantMessage();
    markStopped(empty);
    expect(empty.content).toBe('_(stopped)_');
    const partial = newAssistantMessage();
    partial.content = 'Half';
    markStopped(partial);
    expect(partial.content).toBe('Half\n\n_(stopped by user)_');
  });
});

describe('chat requests and hints', () => {
  it('sends finished user and assistant messages and leaves out blank guidelines', () => {
    const messages = [{ role: 'user', content: 'q' }, { role: 'error', content: 'x' }, { role: 'assistant', content: 'a', toolCalls: [1] }];
    expect(streamBody({ model: 'm', messages, url: 'u', maxIterations: 15, guidelines: '  \n' })).toEqual({
      model: 'm', messages: [{ role: 'user', content: 'q' }, { role: 'assistant', content: 'a' }], ollama_url: 'u', max_iterations: 15,
    });
    expect(streamBody({ model: 'm', messages: [], url: 'u', maxIterations: 3, guidelines: ' g ' }).system_append).toBe('g');
  });

  it('warns for weak tool-calling models only', () => {
    expect(capabilityHint('mistral:latest')).toMatch(/^⚠ mistral:latest has limited tool-calling support/);
    expect(capabilityHint('mistral-nemo:12b')).toBe('');
    expect(capabilityHint('qwen2.5:7b')).toBe('');
    expect(capabilityHint('')).toBe('');
  });

  it('words each model-list failure', () => {
    expect(modelListError(401, null, 's', 'u')).toMatch(/rejected the bearer token/);
    expect(modelListError(403, { error: 'refused' }, 's', 'u')).toBe('refused');
    expect(modelListError(403, undefined, 's', 'u')).toMatch(/^Ollama URL 'u' is not local/);
    expect(modelListError(502, {}, 's', 'u')).toBe('Cannot reach Ollama at u — is it running?');
    expect(modelListError(418, {}, 's', 'u')).toBe('MCP returned HTTP 418.');
    expect(modelListError(200, {}, 's', 'u')).toBe(null);
  });
});
