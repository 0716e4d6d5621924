-- MySQL dump 10.13  Distrib 8.0.36
/*!40101 SET NAMES utf8mb4 */;
DROP TABLE IF EXISTS `people`;
CREATE TABLE `people` (
  `id` int NOT NULL AUTO_INCREMENT,
  `name` varchar(64) DEFAULT NULL,
  `born` date,
  `note` text COMMENT 'who\'s who',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
LOCK TABLES `people` WRITE;
INSERT INTO `people` VALUES (1,'Ann Smith','1980-03-31','a \"quote\" and\nline'),(2,'O''Brien',NULL,0x414243);
INSERT INTO `people` (`id`, `name`) VALUES (3, CONCAT('Jane', ' ', 'Roe'));
UNLOCK TABLES;
