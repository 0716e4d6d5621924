// A store on a fresh velisk.db in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "../db/temp_dir.h"
#include "base/random.h"
#include "db/db.h"
#include "store/store.h"

namespace velisk::store {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = db::DB::Open(base::Background(), dir_.Join("velisk.db"));
    ASSERT_TRUE(db) << db.error().message();
    db_ = std::move(*db);
    store_ = std::make_unique<Store>(*db_);
  }

  // A second user in the seed organisation.
  void AddUser(int64_t id) {
    ASSERT_TRUE(db_->Exec(ctx_, "INSERT INTO users (id, org_id, username) VALUES (?, 1, ?)", id,
                          "user" + std::to_string(id)));
  }

  Document NewDocument(int64_t user = 1, std::string mode = "synthetic") {
    Document d;
    d.ID = base::NewUUID();
    d.UserID = user;
    d.OrgID = 1;
    d.OriginalName = "in.txt";
    d.OutputPath = "/out/" + d.ID + ".txt";
    d.Mode = std::move(mode);
    d.Model = "local";
    return d;
  }

  std::string InsertNewDocument(int64_t user = 1, std::string mode = "synthetic") {
    Document d = NewDocument(user, std::move(mode));
    auto st = store_->InsertDocument(ctx_, d);
    EXPECT_TRUE(st) << st.error().message();
    return d.ID;
  }

  int64_t Count(const std::string& sql) { return db_->QueryRow(ctx_, sql)->Int(0); }

  base::Context ctx_ = base::Background();
  testing::TempDir dir_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<Store> store_;
};

}  // namespace velisk::store
