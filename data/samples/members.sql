-- Club shop database: members and their orders.

CREATE TABLE members (
  id INTEGER PRIMARY KEY,
  member_no VARCHAR(64),
  first_name VARCHAR(64),
  last_name VARCHAR(64),
  email VARCHAR(64),
  phone VARCHAR(64),
  street VARCHAR(64),
  postcode VARCHAR(64),
  city VARCHAR(64),
  iban VARCHAR(64),
  date_of_birth DATE
);

INSERT INTO members (id, member_no, first_name, last_name, email, phone, street, postcode, city, iban, date_of_birth) VALUES
  (1, 'M-1001', 'Eleanor', 'Whitcombe', 'eleanor.whitcombe@example.org', '+44 20 7946 0101', '4 Orchard Row', 'OX2 6GG', 'Oxford', 'GB29 NWBK 6016 1331 9268 19', '1978-04-12'),
  (2, 'M-1002', 'Rupert', 'Ashdown', 'rupert.ashdown@example.org', '+44 20 7946 0102', '17 Mill Lane', 'CB1 2AB', 'Cambridge', 'GB94 BARC 1020 1530 0934 59', '1985-11-03'),
  (3, 'M-1003', 'Priya', 'Kendrick', 'priya.kendrick@example.net', '+44 20 7946 0103', '88 Harbour Road', 'BS8 4RT', 'Bristol', 'GB33 BUKB 2020 1555 5555 55', '1990-02-27'),
  (4, 'M-1004', 'Tobias', 'Fairweather', 'tobias.fairweather@example.com', '+44 20 7946 0104', '2 Quarry Close', 'LS6 3QA', 'Leeds', 'GB82 WEST 1234 5698 7654 32', '1969-08-19'),
  (5, 'M-1005', 'Imogen', 'Blackwood', 'imogen.blackwood@example.org', '+44 20 7946 0105', '51 Station Street', 'YO1 7HH', 'York', 'DE89 3704 0044 0532 0130 00', '2001-06-30'),
  (6, 'M-1006', 'Callum', 'Pennington', 'callum.pennington@example.net', '+44 20 7946 0106', '9 Castle Walk', 'EH1 2NG', 'Edinburgh', 'FR14 2004 1010 0505 0001 3M02 606', '1974-12-05');

CREATE TABLE orders (
  id INTEGER PRIMARY KEY,
  member_id INTEGER NOT NULL,
  ordered DATE NOT NULL,
  note VARCHAR(200)
);

INSERT INTO orders (id, member_id, ordered, note) VALUES
  (1, 1, '2026-03-12', 'Deliver to Eleanor Whitcombe, ring twice'),
  (2, 3, '2026-03-14', 'Invoice to priya.kendrick@example.net'),
  (3, 4, '2026-04-02', 'Call Tobias Fairweather on +44 20 7946 0104 before noon');
