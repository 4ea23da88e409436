-- The demo's sample database: a small shop with related tables, the common
-- MySQL column types, keys and indexes, and some tens of thousands of rows.
-- Everything is computed from row numbers (MariaDB's sequence tables and
-- CRC32), so every load gives the same rows, byte for byte.
--   mariadb --default-character-set=utf8mb4 < shop.sql

DROP DATABASE IF EXISTS shop;
CREATE DATABASE shop CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE shop;

CREATE TABLE category (
  category_id SMALLINT UNSIGNED NOT NULL AUTO_INCREMENT,
  name VARCHAR(50) NOT NULL,
  description TEXT NULL,
  PRIMARY KEY (category_id),
  UNIQUE KEY uk_category_name (name)
) ENGINE=InnoDB;

CREATE TABLE supplier (
  supplier_id INT UNSIGNED NOT NULL AUTO_INCREMENT,
  name VARCHAR(100) NOT NULL,
  country CHAR(2) NOT NULL,
  email VARCHAR(120) NULL,
  phone VARCHAR(30) NULL,
  active TINYINT(1) NOT NULL DEFAULT 1,
  PRIMARY KEY (supplier_id),
  KEY ix_supplier_country (country)
) ENGINE=InnoDB;

CREATE TABLE product (
  product_id INT UNSIGNED NOT NULL AUTO_INCREMENT,
  sku CHAR(10) NOT NULL,
  name VARCHAR(120) NOT NULL,
  category_id SMALLINT UNSIGNED NOT NULL,
  supplier_id INT UNSIGNED NOT NULL,
  price DECIMAL(10,2) NOT NULL,
  weight_kg FLOAT NULL,
  stock INT NOT NULL DEFAULT 0,
  discontinued TINYINT(1) NOT NULL DEFAULT 0,
  released DATE NULL,
  colour ENUM('black','white','red','green','blue','grey') NULL,
  description TEXT NULL,
  PRIMARY KEY (product_id),
  UNIQUE KEY uk_product_sku (sku),
  KEY ix_product_category (category_id),
  KEY ix_product_supplier (supplier_id),
  CONSTRAINT fk_product_category FOREIGN KEY (category_id) REFERENCES category (category_id),
  CONSTRAINT fk_product_supplier FOREIGN KEY (supplier_id) REFERENCES supplier (supplier_id)
) ENGINE=InnoDB;

CREATE TABLE customer (
  customer_id INT UNSIGNED NOT NULL AUTO_INCREMENT,
  first_name VARCHAR(40) NOT NULL,
  last_name VARCHAR(40) NOT NULL,
  email VARCHAR(120) NOT NULL,
  birth_date DATE NULL,
  city VARCHAR(60) NOT NULL,
  country CHAR(2) NOT NULL,
  credit_limit DECIMAL(12,2) NULL,
  loyalty_points INT UNSIGNED NOT NULL DEFAULT 0,
  created_at DATETIME NOT NULL,
  last_login DATETIME NULL,
  PRIMARY KEY (customer_id),
  UNIQUE KEY uk_customer_email (email),
  KEY ix_customer_name (last_name, first_name)
) ENGINE=InnoDB;

CREATE TABLE orders (
  order_id INT UNSIGNED NOT NULL AUTO_INCREMENT,
  customer_id INT UNSIGNED NOT NULL,
  ordered_at DATETIME NOT NULL,
  status ENUM('new','paid','shipped','delivered','cancelled') NOT NULL,
  ship_city VARCHAR(60) NULL,
  total DECIMAL(12,2) NOT NULL DEFAULT 0,
  note VARCHAR(255) NULL,
  PRIMARY KEY (order_id),
  KEY ix_orders_customer (customer_id),
  KEY ix_orders_date (ordered_at),
  CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customer (customer_id)
) ENGINE=InnoDB;

CREATE TABLE order_item (
  order_id INT UNSIGNED NOT NULL,
  line_no TINYINT UNSIGNED NOT NULL,
  product_id INT UNSIGNED NOT NULL,
  quantity SMALLINT NOT NULL,
  unit_price DECIMAL(10,2) NOT NULL,
  discount DOUBLE NOT NULL DEFAULT 0,
  PRIMARY KEY (order_id, line_no),
  KEY ix_item_product (product_id),
  CONSTRAINT fk_item_order FOREIGN KEY (order_id) REFERENCES orders (order_id),
  CONSTRAINT fk_item_product FOREIGN KEY (product_id) REFERENCES product (product_id)
) ENGINE=InnoDB;

CREATE TABLE payment (
  payment_id INT UNSIGNED NOT NULL AUTO_INCREMENT,
  order_id INT UNSIGNED NOT NULL,
  paid_on DATE NOT NULL,
  paid_time TIME NOT NULL,
  amount DECIMAL(12,2) NOT NULL,
  method ENUM('card','transfer','cash','voucher') NOT NULL,
  reference CHAR(12) NULL,
  PRIMARY KEY (payment_id),
  KEY ix_payment_order (order_id),
  CONSTRAINT fk_payment_order FOREIGN KEY (order_id) REFERENCES orders (order_id)
) ENGINE=InnoDB;

CREATE TABLE review (
  review_id INT UNSIGNED NOT NULL AUTO_INCREMENT,
  product_id INT UNSIGNED NOT NULL,
  customer_id INT UNSIGNED NOT NULL,
  rating TINYINT UNSIGNED NOT NULL,
  title VARCHAR(100) NOT NULL,
  body TEXT NULL,
  helpful_votes SMALLINT UNSIGNED NOT NULL DEFAULT 0,
  reviewed_at DATETIME NOT NULL,
  PRIMARY KEY (review_id),
  KEY ix_review_product (product_id),
  KEY ix_review_customer (customer_id),
  CONSTRAINT fk_review_product FOREIGN KEY (product_id) REFERENCES product (product_id),
  CONSTRAINT fk_review_customer FOREIGN KEY (customer_id) REFERENCES customer (customer_id)
) ENGINE=InnoDB;

-- A deterministic number in 0 .. n-1 for a salt and a row number.
DELIMITER //
CREATE FUNCTION pick(salt VARCHAR(20), k BIGINT, n INT) RETURNS INT DETERMINISTIC
  RETURN CRC32(CONCAT(salt, ':', k)) MOD n //
DELIMITER ;

INSERT INTO category (name, description) VALUES
  ('Books', 'Printed books and maps'),
  ('Garden', 'Tools, seeds and furniture for the garden'),
  ('Kitchen', 'Pots, pans, knives and small appliances'),
  ('Music', NULL),
  ('Office', 'Paper, pens and desk organisers'),
  ('Outdoor', 'Tents, rucksacks and camping stoves'),
  ('Pets', 'Food and toys for cats, dogs and birds'),
  ('Photo', 'Cameras, lenses and tripods'),
  ('Sports', 'Balls, rackets, bicycles and helmets'),
  ('Toys', 'Puzzles, bricks and board games'),
  ('Tools', 'Drills, saws, screwdrivers and ladders'),
  ('Café', 'Coffee, tea and “fair trade” chocolate');

INSERT INTO supplier (name, country, email, phone, active)
SELECT CONCAT(ELT(1 + pick('sn', seq, 10), 'Nordic', 'Alpine', 'Atlantic', 'Baltic', 'Iberia',
                  'Danube', 'Rhine', 'Kanto', 'Pampas', 'Sahel'), ' ',
              ELT(1 + pick('st', seq, 6), 'Trading', 'Supplies', 'Goods', 'Wholesale', 'Import', 'Works'),
              ' ', seq),
       ELT(1 + pick('sc', seq, 8), 'DE', 'FR', 'ES', 'IT', 'SE', 'JP', 'US', 'BR'),
       IF(pick('se', seq, 5) = 0, NULL, CONCAT('sales', seq, '@supplier.example')),
       IF(pick('sp', seq, 4) = 0, NULL, CONCAT('+', 10 + pick('pc', seq, 80), ' ', 1000000 + pick('pn', seq, 8999999))),
       IF(pick('sa', seq, 10) = 0, 0, 1)
FROM seq_1_to_200;

INSERT INTO product (sku, name, category_id, supplier_id, price, weight_kg, stock, discontinued,
                     released, colour, description)
SELECT CONCAT('SKU', LPAD(seq, 7, '0')),
       CONCAT(ELT(1 + pick('pa', seq, 10), 'Classic', 'Compact', 'Deluxe', 'Eco', 'Grand', 'Light',
                  'Pro', 'Smart', 'Tiny', 'Ultra'), ' ',
              ELT(1 + pick('pb', seq, 12), 'lamp', 'kettle', 'tent', 'puzzle', 'drill', 'notebook',
                  'camera', 'racket', 'blanket', 'grinder', 'atlas', 'pot'), ' ', seq),
       1 + pick('pc', seq, 12),
       1 + pick('ps', seq, 200),
       (99 + pick('pp', seq, 49900)) / 100,
       IF(pick('pw', seq, 7) = 0, NULL, (1 + pick('pk', seq, 25000)) / 1000),
       pick('pq', seq, 500),
       IF(pick('pd', seq, 15) = 0, 1, 0),
       IF(pick('pr', seq, 9) = 0, NULL, DATE '2015-01-01' + INTERVAL pick('prd', seq, 3650) DAY),
       IF(pick('pl', seq, 4) = 0, NULL, ELT(1 + pick('pco', seq, 6), 'black', 'white', 'red', 'green', 'blue', 'grey')),
       IF(pick('px', seq, 6) = 0, NULL,
          CONCAT('A ', ELT(1 + pick('pxa', seq, 5), 'sturdy', 'handy', 'quiet', 'bright', 'light'),
                 ' choice for ', ELT(1 + pick('pxb', seq, 5), 'everyday use', 'the weekend', 'small flats',
                 'large families', 'travellers'), '. ',
                 REPEAT('Made to last; easy to clean. ', 1 + pick('pxr', seq, 8))))
FROM seq_1_to_2000;

INSERT INTO customer (first_name, last_name, email, birth_date, city, country, credit_limit,
                      loyalty_points, created_at, last_login)
SELECT ELT(1 + pick('cf', seq, 16), 'Anna', 'Ben', 'Chloé', 'Dmitri', 'Elif', 'Finn', 'Greta', 'Hiro',
           'Inès', 'Jonas', 'Kateřina', 'Liam', 'Mia', 'Nils', 'Olga', 'Zoë'),
       ELT(1 + pick('cl', seq, 16), 'Andersson', 'Bauer', 'Costa', 'Dubois', 'Esposito', 'Fischer',
           'García', 'Hansen', 'Ivanova', 'Jensen', 'Kowalski', 'Müller', 'Nguyễn', 'O''Brien',
           'Suzuki', 'Wang'),
       CONCAT('customer', seq, '@mail.example'),
       IF(pick('cb', seq, 8) = 0, NULL, DATE '1950-01-01' + INTERVAL pick('cbd', seq, 20000) DAY),
       ELT(1 + pick('cc', seq, 12), 'Berlin', 'Lyon', 'Sevilla', 'Torino', 'Malmö', 'Ōsaka', 'Boston',
           'Curitiba', 'Kraków', 'Porto', 'Zürich', 'Dublin'),
       ELT(1 + pick('cn', seq, 8), 'DE', 'FR', 'ES', 'IT', 'SE', 'JP', 'US', 'BR'),
       IF(pick('ck', seq, 3) = 0, NULL, 500 * (1 + pick('ckl', seq, 40))),
       pick('cp', seq, 10000),
       TIMESTAMP '2018-01-01 00:00:00' + INTERVAL pick('cr', seq, 220000000) SECOND,
       IF(pick('cz', seq, 5) = 0, NULL, TIMESTAMP '2025-01-01 00:00:00' + INTERVAL pick('czs', seq, 60000000) SECOND)
FROM seq_1_to_8000;

INSERT INTO orders (customer_id, ordered_at, status, ship_city, note)
SELECT 1 + pick('oc', seq, 8000),
       TIMESTAMP '2021-01-01 08:00:00' + INTERVAL seq * 3600 + pick('ot', seq, 3600) SECOND,
       ELT(1 + pick('os', seq, 5), 'new', 'paid', 'shipped', 'delivered', 'cancelled'),
       IF(pick('oh', seq, 10) = 0, NULL, ELT(1 + pick('ohc', seq, 6), 'Berlin', 'Lyon', 'Sevilla', 'Malmö', 'Boston', 'Porto')),
       CASE pick('on', seq, 20)
         WHEN 0 THEN 'Please leave the parcel with the neighbour.'
         WHEN 1 THEN 'Gift wrap, no invoice in the box'
         WHEN 2 THEN 'Ring twice; the bell is "broken"'
         WHEN 3 THEN ''
         ELSE NULL END
FROM seq_1_to_25000;

INSERT INTO order_item (order_id, line_no, product_id, quantity, unit_price, discount)
SELECT o.seq, l.seq, 1 + pick('ip', o.seq * 10 + l.seq, 2000), 1 + pick('iq', o.seq * 10 + l.seq, 5),
       p.price, ELT(1 + pick('id', o.seq * 10 + l.seq, 4), 0, 0, 0.05, 0.125)
FROM seq_1_to_25000 o
JOIN seq_1_to_4 l ON l.seq <= 1 + pick('il', o.seq, 4)
JOIN product p ON p.product_id = 1 + pick('ip', o.seq * 10 + l.seq, 2000);

UPDATE orders o
JOIN (SELECT order_id, SUM(ROUND(quantity * unit_price * (1 - discount), 2)) AS s
      FROM order_item GROUP BY order_id) t ON t.order_id = o.order_id
SET o.total = t.s;

INSERT INTO payment (order_id, paid_on, paid_time, amount, method, reference)
SELECT o.order_id, DATE(o.ordered_at) + INTERVAL pick('yd', o.order_id, 5) DAY,
       SEC_TO_TIME(pick('yt', o.order_id, 86400)), o.total,
       ELT(1 + pick('ym', o.order_id, 4), 'card', 'transfer', 'cash', 'voucher'),
       IF(pick('yr', o.order_id, 6) = 0, NULL, UPPER(LEFT(MD5(CONCAT('ref', o.order_id)), 12)))
FROM orders o
WHERE o.status <> 'new' AND o.status <> 'cancelled'
ORDER BY o.order_id;

INSERT INTO review (product_id, customer_id, rating, title, body, helpful_votes, reviewed_at)
SELECT 1 + pick('rp', seq, 2000), 1 + pick('rc', seq, 8000), 1 + pick('rr', seq, 5),
       ELT(1 + pick('rt', seq, 8), 'Great value', 'Does the job', 'Not what I expected', 'Five stars!',
           'Broke after a week', 'Très bien', 'Sehr gut verarbeitet', 'Would buy again'),
       IF(pick('rb', seq, 7) = 0, NULL,
          CONCAT(ELT(1 + pick('rba', seq, 4), 'I bought this for my ', 'We use it in our ',
                     'Ordered as a present for my ', 'Replaced an old one in the '),
                 ELT(1 + pick('rbb', seq, 4), 'kitchen', 'garden', 'brother', 'office'), '. ',
                 REPEAT('Delivery was quick and the packaging was fine. ', 1 + pick('rbr', seq, 12)),
                 IF(pick('rbq', seq, 10) = 0, 'Tab\there, a line break\nand a quote: "ok".', ''))),
       pick('rh', seq, 300),
       TIMESTAMP '2022-06-01 00:00:00' + INTERVAL pick('rw', seq, 90000000) SECOND
FROM seq_1_to_10000;

DROP FUNCTION pick;
