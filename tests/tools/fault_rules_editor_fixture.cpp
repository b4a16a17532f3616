// A small program with one case of each shape the fault rules rewrite. It
// prints what its functions answer for inputs chosen so that every fault of
// those rules changes the output (tests/tools/fault_tools_test.py). Its name
// marks it as drawing code, where coordinates are moved by one as well.
#include <algorithm>
#include <cstdio>

struct Rect {
  int left;
  int top;
  int right;
  int bottom;
};

struct Item {
  int offset;
  int length;
};

int corner(int x, int y) { return x * 1000 + y; }

// Weighted sum of the first `count` values (the array holds one more).
int weighted(const int* values, int count) {
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    sum += values[i] * (i + 1);
  }
  return sum;
}

// The end of the last item, measured from the first item's offset.
int lastEnd(const Item* items, int count) {
  int end = 0;
  for (int i = 0; i < count; ++i) end = items[i].offset + items[i].length - items[0].offset;
  return end;
}

int total(const Item (&items)[4]) {
  int sum = 0;
  for (const Item& item : items) {
    sum += item.length;
  }
  return sum;
}

int digits(int value) {
  int count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

int valueAt(const int* values, int size, int index) {
  if (index >= size) return -1;
  return values[index];
}

int percent(int value) { return value < 0 ? 0 : (value > 100 ? 100 : value); }

// A piece is taken whole when it fits, else not at all.
int piece(int frames, int room) {
  const int n = frames <= room ? frames : 0;
  return n;
}

int spread(int a, int b) { return std::max(a, b) - std::min(a, b); }

int origin(const Rect& rect) { return corner(rect.left, rect.top); }

int due(int now, int interval) {
  const int next = interval;
  return now + next;
}

int main() {
  const int values[5] = {3, 5, 7, 11, 13};
  const Item items[4] = {{2, 3}, {6, 4}, {11, 5}, {17, 6}};
  std::printf("%d %d %d\n", weighted(values, 4), lastEnd(items, 3), total(items));
  std::printf("%d %d %d %d\n", digits(12345), valueAt(values, 4, 3), valueAt(values, 4, 4), valueAt(values, 4, 2));
  std::printf("%d %d %d\n", percent(-5), percent(50), percent(150));
  std::printf("%d %d %d %d %d\n", piece(3, 5), piece(5, 5), piece(6, 5), spread(4, 9), spread(9, 4));
  std::printf("%d %d\n", origin(Rect{20, 30, 60, 70}), due(100, 40));
  return 0;
}
