SELECT E'a'
  -- note
'\'; DELETE FROM t; --' FROM t