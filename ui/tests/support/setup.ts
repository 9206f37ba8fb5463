// Fixed zone east of UTC without daylight saving, so local-day rules are deterministic.
process.env.TZ = 'Asia/Tokyo';
