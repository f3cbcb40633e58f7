// USM: compression distance of token lists.
