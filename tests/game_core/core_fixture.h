// A small open field for movement and pickup tests: a One Screen sized map
// with nothing but the floor in row 18, and the ball placed by hand.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "game/state.h"

struct Cell {
    int16_t col;
    int16_t row;
    int16_t code;
};

class OpenField : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetGameState();
        game.tileMap.Recreate(32, 19);
        for (int16_t col = 0; col <= 32; ++col)
            game.tileMap.Set(col, 18, kTileFloor);
    }
    static void Put(std::initializer_list<Cell> cells) { Put(std::vector<Cell>(cells)); }
    static void Put(const std::vector<Cell>& cells) {
        for (const Cell& c : cells)
            game.tileMap.Set(c.col, c.row, c.code);
    }
    static void PlaceBall(int16_t col, int16_t row, int16_t offX = 0, int16_t offY = 0) {
        game.ballCol = col;
        game.ballRow = row;
        game.ballOffX = offX;
        game.ballOffY = offY;
    }
};
