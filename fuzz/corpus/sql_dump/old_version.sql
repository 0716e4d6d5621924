-- A database as an earlier release left it: documents before the image,
-- batch, profile, hash and column-plan columns; replacements before kept and
-- risk; no profiles, dictionaries, endpoints, reports or cell pairs.
CREATE TABLE organizations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  slug TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  org_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  username TEXT NOT NULL,
  email TEXT,
  role TEXT NOT NULL DEFAULT 'member',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  UNIQUE (org_id, username)
);
CREATE TABLE preferences (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  PRIMARY KEY (user_id, key)
);
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  org_id INTEGER NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  original_name TEXT NOT NULL,
  anonymized_name TEXT NOT NULL DEFAULT '',
  original_size_bytes INTEGER NOT NULL DEFAULT 0,
  output_path TEXT NOT NULL,
  mode TEXT NOT NULL,
  entity_count INTEGER NOT NULL DEFAULT 0,
  model TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX idx_documents_user_created ON documents (user_id, created_at DESC);
CREATE TABLE replacements (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  entity_type TEXT NOT NULL,
  original TEXT NOT NULL,
  replacement TEXT NOT NULL
);
INSERT INTO organizations (id, slug, name) VALUES (1, '__local__', 'Old Org Name');
INSERT INTO users (id, org_id, username, role) VALUES (1, 1, 'old-user', 'owner');
INSERT INTO preferences (user_id, key, value) VALUES (1, 'theme', 'dark');
INSERT INTO documents (id, user_id, org_id, original_name, anonymized_name, original_size_bytes,
                       output_path, mode, entity_count, model, created_at)
VALUES ('0b6c2f7e-3c1a-4a55-9a44-1f0f5d7b9c01', 1, 1, 'letter.docx', 'letter-anon.docx', 2048,
        '/out/letter-anon.docx', 'synthetic', 3, 'local', '2023-11-02T09:15:00.250Z'),
       ('0b6c2f7e-3c1a-4a55-9a44-1f0f5d7b9c02', 1, 1, 'sheet.csv', '', 512,
        '/out/sheet-anon.csv', 'redact', 1, 'local', '2023-11-03 10:00:00');
INSERT INTO replacements (document_id, entity_type, original, replacement)
VALUES ('0b6c2f7e-3c1a-4a55-9a44-1f0f5d7b9c01', 'PERSON', 'Anna Berg', 'Lena Holm'),
       ('0b6c2f7e-3c1a-4a55-9a44-1f0f5d7b9c01', 'CITY', 'Uppsala', 'Lund');
