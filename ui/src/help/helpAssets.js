// The screenshots as export files: fetched from where the page serves them, as Base64.
const CHUNK = 32768;

export function bytesToBase64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
}

// `imageMap` maps file names to served addresses; answers the files in map order.
export async function screenshotFiles(imageMap, fetchImpl = fetch) {
  const files = [];
  for (const [name, url] of Object.entries(imageMap)) {
    const response = await fetchImpl(url);
    if (!response.ok) throw new Error(`help asset ${name}: HTTP ${response.status}`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    files.push({ relativePath: `assets/${name}`, content: bytesToBase64(bytes), base64: true });
  }
  return files;
}
