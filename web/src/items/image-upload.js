// An image an engineer chose, stored by the host (POST /api/images): the
// answer is the stored image's name (the hash of its bytes), which an image
// item refers to.

/** Resolves to the stored name; rejects with the host's reason. */
export async function uploadImage(file) {
  const r = await fetch('/api/images', { method: 'POST', headers: { 'Content-Type': file.type || 'application/octet-stream' }, body: file }).catch(() => null);
  if (!r) throw new Error('Not uploaded: the host did not answer.');
  const answer = await r.json().catch(() => ({}));
  if (!r.ok || typeof answer.name !== 'string') throw new Error(answer.error || `Not uploaded (HTTP ${r.status}).`);
  return answer.name;
}
